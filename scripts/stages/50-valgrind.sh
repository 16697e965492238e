# The native test executables once more under valgrind's memcheck; any error
# or definite leak fails the stage.
# shellcheck shell=bash
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
stage "valgrind memcheck"
if have valgrind; then
  mapfile -t test_programs < <(find "$PELMOR_BUILD_DEFAULT/tests" -maxdepth 1 -type f -name '*_tests' -perm -u+x | sort)
  # valgrind runs one thread at a time; its default hand-over lets a thread
  # that spins on a lock keep it, and the tests where readers spin while
  # another thread writes then never end. Fair scheduling hands the threads
  # their turns in order. scripts/valgrind.supp holds the reports that are
  # not this project's (the dynamic loader's, when iconv loads a code page).
  # A program that still does not end within 15
  # minutes fails the stage rather than the whole run's time limit.
  for program in "${test_programs[@]}"; do
    timeout 900 valgrind --quiet --error-exitcode=1 --fair-sched=yes --leak-check=full \
      --suppressions="$(dirname "${BASH_SOURCE[0]}")/../valgrind.supp" \
      --errors-for-leak-kinds=definite --child-silent-after-fork=yes "$program" --gtest_brief=1 ||
      { echo "valgrind: $program failed or did not end (exit $?)"; exit 1; }
  done
else
  skip "valgrind memcheck (valgrind not installed)"
fi
