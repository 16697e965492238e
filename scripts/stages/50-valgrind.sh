# The native test executables once more under valgrind's memcheck; any error
# or definite leak fails the stage.
# shellcheck shell=bash
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
stage "valgrind memcheck"
if have valgrind; then
  mapfile -t test_programs < <(find "$PELMOR_BUILD_DEFAULT/tests" -maxdepth 1 -type f -name '*_tests' -perm -u+x | sort)
  for program in "${test_programs[@]}"; do
    valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
      --child-silent-after-fork=yes "$program" --gtest_brief=1
  done
else
  skip "valgrind memcheck (valgrind not installed)"
fi
