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
