#!/usr/bin/env bash
# Builds and runs every test of the project: the native suite, the same suite
# with sanitizers, and each further stage whose tools this machine has. A
# stage whose tools are missing is skipped and named at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

skipped=()
stage() { printf '\n==== %s\n' "$*"; }
have() { command -v "$1" >/dev/null 2>&1; }

stage "native build and tests"
cmake --workflow --preset default

stage "AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --workflow --preset sanitize

# Further stages are listed in scripts/stages/, one file each, run in order.
for stage_file in scripts/stages/*.sh; do
  [ -e "$stage_file" ] || continue
  # shellcheck source=/dev/null
  source "$stage_file"
done

printf '\n==== all stages passed\n'
if [ ${#skipped[@]} -gt 0 ]; then
  printf 'skipped on this machine:\n'
  printf '  - %s\n' "${skipped[@]}"
fi
