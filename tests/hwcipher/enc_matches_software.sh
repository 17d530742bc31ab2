#!/usr/bin/env bash
# openssl enc through the hwcipher engine must give, byte for byte, what
# OpenSSL's own software cipher gives, in both directions and for several
# input sizes.
#   enc_matches_software.sh CIPHER KEY_BYTES IV_BYTES ENGINE_SO WORKDIR -- OPENSSL...
set -euo pipefail
cipher=$1 key_len=$2 iv_len=$3 engine=$4 work=$5
shift 5
[ "${1:-}" = -- ] && shift
openssl=("$@")

mkdir -p "$work"
cd "$work"
hex() { od -An -v -tx1 -N "$1" /dev/urandom | tr -d ' \n'; }

key=$(hex "$key_len")
iv=()
[ "$iv_len" -gt 0 ] && iv=(-iv "$(hex "$iv_len")")
runs=0
for size in 8208 24592 65536; do
  head -c "$size" /dev/urandom > in
  for dir in -e -d; do
    # The engine traces on standard output, so the data goes through files.
    if ! "${openssl[@]}" enc -engine "$engine" "-$cipher" $dir -K "$key" "${iv[@]}" -nopad \
         -in in -out hw > trace 2> err; then
      echo "$cipher $dir $size: openssl enc through the engine failed" >&2
      cat err >&2
      exit 1
    fi
    "${openssl[@]}" enc -provider legacy -provider default "-$cipher" $dir -K "$key" "${iv[@]}" \
      -nopad -in in -out sw 2> err || { cat err >&2; exit 1; }
    if ! grep -q '^hwcipher_cipher: session_index' trace || grep -q 'Error!\|not supported' trace; then
      echo "$cipher $dir $size: the data did not run through the cipher service" >&2
      exit 1
    fi
    cmp hw sw || { echo "$cipher $dir $size: engine output differs from software" >&2; exit 1; }
    runs=$((runs + 1))
  done
done
echo "$cipher: engine output equals software in $runs runs"
