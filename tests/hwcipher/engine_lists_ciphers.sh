#!/usr/bin/env bash
# `openssl engine -t -c` through the dynamic engine lists the engine, its
# methods and ciphers, and finds it available.
#   engine_lists_ciphers.sh ENGINE_SO -- OPENSSL...
set -euo pipefail
engine=$1
shift
[ "${1:-}" = -- ] && shift
out=$("$@" engine -t -c -pre "SO_PATH:$engine" -pre LOAD dynamic)
expect=(
  "Loaded: (hwcipher) hwcipher hardware engine support"
  " [RSA, DSA, DH, AES-128-CBC, AES-192-CBC, AES-256-CBC, AES-128-ECB, AES-192-ECB, AES-256-ECB, AES-128-OFB, AES-192-OFB, AES-256-OFB, AES-128-CFB, AES-192-CFB, AES-256-CFB, DES-CBC, DES-ECB, DES-EDE3-CBC, DES-EDE3, RC4]"
  "[ available ]"
)
for line in "${expect[@]}"; do
  if ! grep -qxF -- "$line" <<<"$out"; then
    printf 'missing line: %s\n--- output:\n%s\n' "$line" "$out" >&2
    exit 1
  fi
done
echo "engine listed with its 17 ciphers"
