#!/bin/sh
# The module's information as modinfo reads it from the file: the
# NUL-separated "tag=value" strings of its .modinfo section.
#   modinfo_alias.sh OBJCOPY MODULE
set -eu
objcopy=$1
module=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$objcopy" --dump-section .modinfo="$tmp/modinfo" "$module" "$tmp/copy"
tr '\0' '\n' <"$tmp/modinfo" | grep -v '^$' >"$tmp/info"
grep '^alias=' "$tmp/info" >"$tmp/aliases" || true
echo "alias=hid:b0003v00001997p00000409" >"$tmp/want"
diff -u "$tmp/want" "$tmp/aliases"
grep -qx 'license=GPL' "$tmp/info"
echo "modinfo: $(tr '\n' ' ' <"$tmp/info")"
