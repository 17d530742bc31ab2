#!/usr/bin/env bash
# Installs everything the host and mipsel builds and their tests need on a
# Debian 12 machine, and unpacks mipsel OpenSSL and the mipsel CPU emulator
# library into a sysroot of their own.
#
# It needs root only for what is missing: with every package installed and
# the sysroot unpacked it changes nothing and touches no network, whoever
# runs it. Root unpacks the sysroot once for the machine (/opt/pelmo3);
# another user, when only the sysroot is missing, into the checkout's .deps/
# (the build takes the checkout's when it has one).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
machine_sysroot=/opt/pelmo3/mipsel-ssl
checkout_sysroot=$top/.deps/mipsel-ssl

host_pkgs=(cmake ninja-build g++ gcc make pkg-config python3 openssl libssl-dev
  libgtest-dev libgmock-dev googletest clang clang-format libclang-rt-14-dev
  gcc-mipsel-linux-gnu g++-mipsel-linux-gnu binutils-mipsel-linux-gnu
  qemu-user libunicorn-dev file zlib1g-dev util-linux mount)
mipsel_pkgs=(libgtest-dev:mipsel libgmock-dev:mipsel)

# The packages of the list that are not installed, one a line. A name
# without an architecture is the machine's own (or an architecture-free
# package): with the mipsel one installed too, dpkg-query answers for both.
missing() {
  local p native status
  native=$(dpkg --print-architecture)
  for p in "$@"; do
    status=$(dpkg-query -W -f='${Status} ${Architecture}\n' "$p" 2>/dev/null || true)
    case $p in
    *:*) grep -Eq '^install ok installed ' <<<"$status" || echo "$p" ;;
    *) grep -Eqx "install ok installed ($native|all)" <<<"$status" || echo "$p" ;;
    esac
  done
}

# mipsel libssl-dev may not co-install beside the host's version: it is
# unpacked instead. The mipsel openssl tool runs the cipher engine's
# command-line checks under qemu. The mipsel emulator library (installed,
# it would pull in the mipsel libc beside the cross toolchain's) lets the
# box build run the standby program's image in the emulated core.
sysroot_complete() {
  [ -f "$1/usr/include/openssl/ssl.h" ] && [ -e "$1/usr/lib/mipsel-linux-gnu/libcrypto.so" ] &&
    [ -x "$1/usr/bin/openssl" ] && [ -e "$1/usr/lib/mipsel-linux-gnu/libunicorn.so" ]
}

unpack_sysroot() { # folder
  local tmp deb
  tmp=$(mktemp -d)
  # apt downloads as its own user when it can write there.
  [ "$(id -u)" != 0 ] || chown _apt "$tmp" 2>/dev/null || true
  (cd "$tmp" && apt-get download -qq libssl-dev:mipsel libssl3:mipsel openssl:mipsel \
    libunicorn-dev:mipsel libunicorn2:mipsel >/dev/null)
  mkdir -p "$1"
  for deb in "$tmp"/*.deb; do dpkg-deb -x "$deb" "$1"; done
  rm -rf "$tmp"
}

todo=$(missing "${host_pkgs[@]}" "${mipsel_pkgs[@]}")
if [ -n "$todo" ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "install-deps: not installed:" $todo >&2
    echo "install-deps: run scripts/install-deps.sh as root (sudo) to install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  dpkg --print-foreign-architectures | grep -qx mipsel || dpkg --add-architecture mipsel
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $todo >/dev/null
fi

if ! sysroot_complete "$checkout_sysroot" && ! sysroot_complete "$machine_sysroot"; then
  if [ "$(id -u)" = 0 ]; then
    [ -n "$todo" ] || apt-get update -qq
    unpack_sysroot "$machine_sysroot"
  else
    unpack_sysroot "$checkout_sysroot"
  fi
fi
echo "install-deps: ready"
