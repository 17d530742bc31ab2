#!/usr/bin/env bash
# scripts/check-kbuild.sh on copies of a module folder, in step and with
# each kind of mismatch: it must pass the first and name every mismatch.
# Usage: check_kbuild_test.sh <source tree> <scratch folder>
set -uo pipefail
src=$1
scratch=$2
check=$src/scripts/check-kbuild.sh
failures=0

# make_tree <name>: a tree holding a copy of the flash driver's folder.
make_tree() {
  local t=$scratch/$1
  rm -rf "$t"
  mkdir -p "$t/drivers/spinor"
  cp "$src/drivers/spinor/CMakeLists.txt" "$src/drivers/spinor/Kbuild" "$t/drivers/spinor/"
  echo "$t"
}

# expect <name> <status> <text expected in the output, or ''>
expect() {
  local name=$1 status=$2 text=$3 out rc
  out=$("$check" "$scratch/$name" 2>&1)
  rc=$?
  if [ "$rc" != "$status" ] || { [ -n "$text" ] && ! grep -qF -- "$text" <<<"$out"; }; then
    echo "FAIL $name: status $rc (expected $status), output:" >&2
    echo "$out" >&2
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

t=$(make_tree in-step)
expect in-step 0 "1 module(s), Kbuild and CMake sources in step"

t=$(make_tree continued-lines)
cat >"$t/drivers/spinor/Kbuild" <<'KB'
obj-m += spinor_pelmo3.o
spinor_pelmo3-objs := spinor_kernel.o spinor.o \
	spinor_cpu.o # the CPU SPI controller
spinor_pelmo3-objs += spinor_host.o spinor_gpio.o
KB
expect continued-lines 0 "in step"

# One edit of one file of the copy, by sed: name, file, expression, status, text.
edited() {
  local t
  t=$(make_tree "$1")
  sed -i "$3" "$t/drivers/spinor/$2"
  expect "$1" "$4" "$5"
}
edited object-missing Kbuild 's/ spinor_gpio.o//' 1 "CMakeLists.txt builds spinor_gpio.o, which Kbuild does not list"
edited object-extra Kbuild 's/spinor_pelmo3-y := /&spinor_extra.o /' 1 "Kbuild lists spinor_extra.o, which CMakeLists.txt does not build"
edited source-added CMakeLists.txt 's/SOURCES spinor_kernel.c/& spinor_new.c/' 1 "CMakeLists.txt builds spinor_new.o, which Kbuild does not list"
edited object-twice Kbuild 's/ spinor_gpio.o/& spinor.o/' 1 "Kbuild lists spinor.o twice"
edited module-renamed Kbuild 's/spinor_pelmo3/spinor_other/g' 1 "module spinor_pelmo3 is in CMakeLists.txt but not in the Kbuild file's obj-m"
edited variable-source CMakeLists.txt 's/SOURCES /&${extra} /' 1 "is not a plain file name"

t=$(make_tree no-kbuild)
rm "$t/drivers/spinor/Kbuild"
expect no-kbuild 1 "no drivers/spinor/Kbuild"

t=$(make_tree stray-kbuild)
mkdir -p "$t/drivers/stray"
echo 'obj-m := stray.o' >"$t/drivers/stray/Kbuild"
expect stray-kbuild 1 "drivers/stray: module stray is in the Kbuild file's obj-m but CMakeLists.txt does not add it"

t=$(make_tree unreadable-line)
echo 'the objects are listed above' >>"$t/drivers/spinor/Kbuild"
expect unreadable-line 1 "cannot read the line 'the objects are listed above'"

# A source the build generates, which the Kbuild file makes by its own rule;
# conditionals and rules are passed over.
t=$(make_tree generated-source)
sed -i 's/SOURCES spinor_kernel.c/SOURCES ${CMAKE_CURRENT_BINARY_DIR}\/image.c spinor_kernel.c/' "$t/drivers/spinor/CMakeLists.txt"
cat >>"$t/drivers/spinor/Kbuild" <<'KB'
ifeq ($(CONFIG_SPINOR_IMAGE),y)
spinor_pelmo3-y += image.o
endif
$(obj)/image.c: $(src)/image.bin
	$(src)/bin2c $< >$@
KB
expect generated-source 0 "in step"
sed -i '/image.o/d' "$t/drivers/spinor/Kbuild"
expect generated-source 1 "CMakeLists.txt builds image.o, which Kbuild does not list"

[ "$failures" = 0 ]
