#!/usr/bin/env bash
# Installs everything the host and mipsel builds and their tests need on a
# Debian 12 machine, and unpacks mipsel OpenSSL into a private sysroot.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sysroot="$top/.deps/mipsel-ssl"

need_root() { [ "$(id -u)" = 0 ] || { echo "install-deps: run as root" >&2; exit 1; }; }

host_pkgs=(cmake ninja-build g++ gcc make pkg-config python3 openssl libssl-dev
  libgtest-dev libgmock-dev googletest clang clang-format libclang-rt-14-dev
  gcc-mipsel-linux-gnu g++-mipsel-linux-gnu binutils-mipsel-linux-gnu
  qemu-user libunicorn-dev file zlib1g-dev)
mipsel_pkgs=(libgtest-dev:mipsel libgmock-dev:mipsel)

missing() {
  local p out=()
  for p in "$@"; do dpkg -s "$p" >/dev/null 2>&1 || out+=("$p"); done
  printf '%s\n' "${out[@]}"
}

need_root
export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx mipsel || dpkg --add-architecture mipsel
todo=$(missing "${host_pkgs[@]}" "${mipsel_pkgs[@]}")
if [ -n "$todo" ]; then
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $todo >/dev/null
fi

# mipsel libssl-dev may not co-install beside the host's version: unpack it.
# The mipsel openssl tool runs the cipher engine's command-line checks under qemu.
if [ ! -f "$sysroot/usr/include/openssl/ssl.h" ] || [ ! -e "$sysroot/usr/lib/mipsel-linux-gnu/libcrypto.so" ] \
   || [ ! -x "$sysroot/usr/bin/openssl" ]; then
  [ -n "$todo" ] || apt-get update -qq
  tmp=$(mktemp -d)
  (cd "$tmp" && apt-get download -qq libssl-dev:mipsel libssl3:mipsel openssl:mipsel >/dev/null)
  mkdir -p "$sysroot"
  for deb in "$tmp"/*.deb; do dpkg-deb -x "$deb" "$sysroot"; done
  rm -rf "$tmp"
fi
echo "install-deps: ready"
