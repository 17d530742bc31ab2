#!/usr/bin/env bash
# scripts/install-deps.sh on a scratch checkout, with dpkg, dpkg-query,
# apt-get and id replaced by stand-ins that answer from a list of installed
# packages and log every call: it needs root and the network only for what
# is missing, whoever runs it.
# Usage: install_deps_test.sh <source tree> <scratch folder>
set -uo pipefail
src=$1
scratch=$2
failures=0

rm -rf "$scratch"
mkdir -p "$scratch/checkout/scripts" "$scratch/bin"
cp "$src/scripts/install-deps.sh" "$scratch/checkout/scripts/"
# The unpacked mipsel sysroot of a checkout that has it: every file the
# script's sysroot_complete looks for.
sysroot=$scratch/checkout/.deps/mipsel-ssl
sed -n '/^sysroot_complete()/,/^}/p' "$src/scripts/install-deps.sh" | grep -o '"\$1/[^"]*"' | tr -d '"' |
  sed 's|^\$1/||' | while read -r file; do
  mkdir -p "$(dirname "$sysroot/$file")"
  install -m 755 /dev/null "$sysroot/$file"
done
[ -n "$(ls -A "$sysroot" 2>/dev/null)" ] || { echo "FAIL no sysroot files found in install-deps.sh" >&2; exit 1; }

# Installed packages, "name architecture" a line; every stand-in call is
# logged to calls.
installed=$scratch/installed
calls=$scratch/calls
cat >"$scratch/bin/dpkg-query" <<EOF
#!/usr/bin/env bash
# dpkg-query -W -f=FORMAT NAME[:ARCH]: a line for each installed match
echo "dpkg-query \$*" >>"$calls"
fmt=\${2#-f=} name=\${3%%:*} arch=
[ "\$3" = "\$name" ] || arch=\${3#*:}
found=1
while read -r n a; do
  [ "\$n" = "\$name" ] && { [ -z "\$arch" ] || [ "\$a" = "\$arch" ]; } || continue
  line=\${fmt//'\${Status}'/install ok installed}
  printf '%b' "\${line//'\${Architecture}'/\$a}"
  found=0
done <"$installed"
[ \$found = 0 ] || echo "dpkg-query: no packages found matching \$3" >&2
exit \$found
EOF
cat >"$scratch/bin/dpkg" <<EOF
#!/usr/bin/env bash
echo "dpkg \$*" >>"$calls"
case \$1 in
--print-architecture) echo amd64 ;;
--print-foreign-architectures) echo mipsel ;;
esac
EOF
cat >"$scratch/bin/apt-get" <<EOF
#!/usr/bin/env bash
echo "apt-get \$*" >>"$calls"
EOF
cat >"$scratch/bin/id" <<EOF
#!/usr/bin/env bash
echo "\${STUB_UID:-1000}"
EOF
chmod 755 "$scratch/bin/"*

# Every package the script asks for, as a machine with everything has them:
# the mipsel GoogleTest beside the host's, under the same names.
all_installed() {
  sed -n '/^host_pkgs=(/,/)/p' "$src/scripts/install-deps.sh" | tr -d '()' | sed 's/host_pkgs=//' |
    tr ' ' '\n' | sed '/^$/d' | sed 's/$/ amd64/'
  echo "libgtest-dev mipsel"
  echo "libgmock-dev mipsel"
}

# expect <name> <uid> <status> <stderr text or ''> <apt-get calls, ';'-joined>
expect() {
  local name=$1 uid=$2 status=$3 text=$4 apt=$5 out rc got
  : >"$calls"
  out=$(STUB_UID=$uid PATH="$scratch/bin:$PATH" "$scratch/checkout/scripts/install-deps.sh" 2>&1)
  rc=$?
  got=$(grep '^apt-get ' "$calls" | sed 's/^apt-get //' | paste -sd ';')
  if [ "$rc" != "$status" ] || [ "$got" != "$apt" ] || { [ -n "$text" ] && ! grep -qF -- "$text" <<<"$out"; }; then
    echo "FAIL $name: status $rc (expected $status), apt-get '$got' (expected '$apt'), output:" >&2
    echo "$out" >&2
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

all_installed >"$installed"
expect "everything installed, an ordinary user" 1000 0 "install-deps: ready" ""
expect "everything installed, root" 0 0 "install-deps: ready" ""

all_installed | grep -v '^clang amd64$' >"$installed"
expect "a package missing, an ordinary user" 1000 1 "not installed: clang" ""
expect "a package missing, root installs only it" 0 0 "install-deps: ready" \
  "update -qq;install -y -qq --no-install-recommends clang"

# The box build's GoogleTest is not the host's.
all_installed | grep -v '^libgtest-dev amd64$' >"$installed"
expect "only the mipsel twin of a host package" 1000 1 "not installed: libgtest-dev" ""
all_installed | grep -v '^libgmock-dev mipsel$' >"$installed"
expect "only the host twin of a mipsel package" 1000 1 "not installed: libgmock-dev:mipsel" ""

# googletest is an architecture-free package.
all_installed | sed 's/^googletest amd64$/googletest all/' >"$installed"
expect "an architecture-free package" 1000 0 "install-deps: ready" ""

[ "$failures" = 0 ] && echo "install-deps: every case as expected"
[ "$failures" = 0 ]
