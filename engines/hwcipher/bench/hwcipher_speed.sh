#!/usr/bin/env bash
# Throughput of every engine cipher through `openssl speed -evp ... -engine`,
# beside OpenSSL's own software cipher in the same run, so that the cost of
# the engine path (trace lines, service calls, the stand-in's work) shows.
#   hwcipher_speed.sh ENGINE_SO [SECONDS] [BYTES] -- OPENSSL...
set -euo pipefail
engine=$1
seconds=${2:-1}
bytes=${3:-16384}
shift 3 || shift $#
[ "${1:-}" = -- ] && shift
openssl=("$@")

# The engine becomes OpenSSL's default for its ciphers, the random generator's
# AES included; a hash-based generator keeps the engine's five contexts free
# for the cipher being measured.
conf=$(mktemp)
trap 'rm -f "$conf"' EXIT
cat > "$conf" <<'CNF'
openssl_conf = openssl_init
[openssl_init]
random = random_section
[random_section]
random = HASH-DRBG
digest = SHA256
CNF
export OPENSSL_CONF=$conf

rate() { grep '^+F:' | tail -1 | cut -d: -f4; }

ciphers=(aes-128-cbc aes-192-cbc aes-256-cbc aes-128-ecb aes-192-ecb aes-256-ecb
  aes-128-ofb aes-192-ofb aes-256-ofb aes-128-cfb aes-192-cfb aes-256-cfb
  des-cbc des-ecb des-ede3-cbc des-ede3 rc4)
printf '%-14s %14s %14s %8s   (%s-byte blocks, %ss each)\n' cipher "software MB/s" "engine MB/s" ratio "$bytes" "$seconds"
for c in "${ciphers[@]}"; do
  sw=$("${openssl[@]}" speed -provider legacy -provider default -evp "$c" -seconds "$seconds" \
         -bytes "$bytes" -mr 2>/dev/null | rate)
  hw=$("${openssl[@]}" speed -engine "$engine" -evp "$c" -seconds "$seconds" -bytes "$bytes" -mr \
         2>/dev/null | rate)
  awk -v c="$c" -v sw="${sw:-0}" -v hw="${hw:-0}" 'BEGIN {
    r = (sw > 0) ? sprintf("%.2f", hw / sw) : "-"
    printf "%-14s %14.1f %14.1f %8s\n", c, sw / 1e6, hw / 1e6, r }'
done
