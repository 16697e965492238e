# Static analysis of the library, its platform layer and the tools:
# clang-tidy with the project's .clang-tidy, and cppcheck.
# shellcheck shell=bash
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
stage "clang-tidy and cppcheck"
if have clang-tidy && have cppcheck; then
  # The files that the default build compiles (it wrote compile_commands.json):
  # another platform's glue is left to the build that compiles it.
  mapfile -t analysis_files < <(python3 -c '
import json, os, sys
for entry in json.load(open(sys.argv[1])):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(("src/", "platform/", "tools/")):
        print(path)' build/default/compile_commands.json | sort -u)
  # One clang-tidy per file, as many at once as there are processors.
  printf '%s\0' "${analysis_files[@]}" |
    xargs -0 -n 1 -P "$(nproc)" clang-tidy --quiet -p build/default
  cppcheck --error-exitcode=1 --quiet --inline-suppr --std=c++17 --language=c++ \
    --enable=warning,performance,portability \
    -I "$PELMOR_BUILD_DEFAULT/include" -I src -I platform -I platform/posix \
    "${analysis_files[@]}"
else
  skipped+=("clang-tidy and cppcheck (not installed)")
fi
