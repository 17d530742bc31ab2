#!/usr/bin/env bash
# Without libsecsvc.so the engine cannot start: openssl enc reports that and
# why, and neither the tool nor the engine crashes.
#   enc_without_service.sh ENGINE_SO WORKDIR -- OPENSSL...
set -euo pipefail
engine=$1 work=$2
shift 2
[ "${1:-}" = -- ] && shift
mkdir -p "$work"
cd "$work"
head -c 8208 /dev/urandom > in
status=0
"$@" enc -engine "$engine" -aes-128-cbc -K 000102030405060708090a0b0c0d0e0f \
  -iv 0f0e0d0c0b0a09080706050403020100 -nopad -in in -out out > trace 2> err || status=$?
if [ "$status" -ge 128 ]; then
  echo "openssl died with status $status" >&2
  cat err >&2
  exit 1
fi
for line in 'Failed to find library "libsecsvc.so" for module crypto' 'Cannot use engine "hwcipher"'; do
  grep -qxF -- "$line" err || { echo "missing on standard error: $line" >&2; cat err >&2; exit 1; }
done
if grep -q '^hwcipher_cipher:' trace; then
  echo "data reached the engine without a service" >&2
  exit 1
fi
echo "openssl enc without the service: refused cleanly (status $status)"
