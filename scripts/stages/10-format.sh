# Formatting: every tracked C and C++ file as the project's .clang-format
# lays it out, the public header's template and the extensionless standard
# headers of the build without a C runtime included (clang-format reads a
# file without extension as C++).
# shellcheck shell=bash
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
stage "formatting (clang-format)"
if have clang-format && have git && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t format_files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' '*.h.in' \
    'platform/win32/nocrt/*' | LC_ALL=C sort -u)
  clang-format --dry-run --Werror "${format_files[@]}"
  echo "${#format_files[@]} files formatted as .clang-format says"
else
  skip "formatting (needs clang-format, and git for the list of tracked files)"
fi

# The UTF-16 example as checked out: git kept its bytes (BOM, UTF-16LE, CRLF)
# and shows its diffs as text through the diff driver that docs/host-api.md sets up.
if have git && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  utf16=examples/resources/de.ini
  [ "$(head -c 2 "$utf16" | od -An -tx1 | tr -d ' ')" = fffe ] || { echo "$utf16: no UTF-16LE BOM"; exit 1; }
  od -An -tx1 -v "$utf16" | tr -d ' \n' | grep -q 0d000a00 || { echo "$utf16: no CRLF"; exit 1; }
  git check-attr diff -- "$utf16" | grep -q ': diff: utf16$' || { echo "$utf16: no diff driver"; exit 1; }
  echo "$utf16: UTF-16LE with BOM and CRLF; diffs through the utf16 driver"
fi
