# Static analysis of the library, its platform layer and the tools:
# clang-tidy with the project's .clang-tidy, and cppcheck.
# shellcheck shell=bash
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
stage "clang-tidy and cppcheck"
if have clang-tidy && have cppcheck; then
  mapfile -t analysis_files < <(find src platform/profile platform/posix tools -name '*.cpp' 2>/dev/null | sort)
  # The default build wrote compile_commands.json.
  clang-tidy --quiet -p build/default "${analysis_files[@]}"
  cppcheck --error-exitcode=1 --quiet --inline-suppr --std=c++17 --language=c++ \
    --enable=warning,performance,portability \
    -I "$PELMOR_BUILD_DEFAULT/include" -I src -I platform -I platform/posix \
    "${analysis_files[@]}"
else
  skipped+=("clang-tidy and cppcheck (not installed)")
fi
