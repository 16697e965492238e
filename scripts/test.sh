#!/usr/bin/env bash
# Builds and runs every test of the project: the native suite, the same suite
# with sanitizers, and each further stage whose tools this machine has. A
# stage whose tools are missing is skipped and named at the end. What a stage
# may rely on is in scripts/lib.sh.
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/lib.sh"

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
