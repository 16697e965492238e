#!/usr/bin/env bash
# Checks the version record of a Windows program or DLL: the given version as
# file and product version, in the fixed part and in the texts, the product
# name, the copyright line of the licence, and the file's own name as its
# original file name.
# Usage: check_version.sh LLVM_READOBJ FILE VERSION COPYRIGHT
set -euo pipefail
readobj=$1 file=$2 version=$3 copyright=$4
status=0
fail() { echo "FAIL: $*"; status=1; }

# The fixed part of the version record: its signature 0xFEEF04BD, the
# structure version, then file and product version, each as two
# little-endian 32-bit words (major.minor, patch.tweak).
resources=$("$readobj" --coff-resources "$file")
hex=$(awk '
  /Type: VERSIONINFO/ { inside = 1 }
  inside && /^ *[0-9A-F]+: / { sub(/\|.*/, ""); for (i = 2; i <= NF; ++i) printf "%s", $i }' <<<"$resources")
word() { # the little-endian 32-bit word at byte offset $1 of hex
  local w=${hex:$(($1 * 2)):8}
  echo $((16#${w:6:2}${w:4:2}${w:2:2}${w:0:2}))
}
rest=${hex#*BD04EFFE}
if [ "$rest" = "$hex" ]; then
  fail "$file has no version record (VS_FIXEDFILEINFO) in its resources"
else
  offset=$(((${#hex} - ${#rest}) / 2))
  as_version() { echo "$(($1 >> 16)).$(($1 & 0xFFFF)).$(($2 >> 16)).$(($2 & 0xFFFF))"; }
  file_version=$(as_version "$(word $((offset + 4)))" "$(word $((offset + 8)))")
  product_version=$(as_version "$(word $((offset + 12)))" "$(word $((offset + 16)))")
  [ "$file_version" = "$version" ] || fail "file version is $file_version, expected $version"
  [ "$product_version" = "$version" ] || fail "product version is $product_version, expected $version"
fi
# The texts of the record, as UTF-16 in the dump's right-hand column.
text=$(sed -n 's/.*|\(.*\)|$/\1/p' <<<"$resources" | tr -d '\n.')
name=$(basename "$file")
for field in FileVersion"${version//./}" ProductVersion"${version//./}" FileDescription ProductNamePelmor \
  "LegalCopyright${copyright//./}" "OriginalFilename${name//./}"; do
  case $text in
    *"$field"*) ;;
    *) fail "the version record of $file lacks $field" ;;
  esac
done
exit $status
