#!/usr/bin/env bash
# The full write load: 8 processes of 4 threads, each writing its own keys of
# a 4 MB file for 12 s, by rename and then in place (a file of two names),
# with the usual bound on a writer's wait. Prints each writer's count of
# writes; fails when any write failed. Needs the default build.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=build/default/tests/pelmor_posix_tests
[ -x "$tests" ] || cmake --workflow --preset default >/dev/null
PELMOR_WRITE_LOAD="${PELMOR_WRITE_LOAD:-8 4 12000 4194304}" \
  "$tests" --gtest_filter='WriteLoad.*' 2>&1 |
  awk '/^writer /{ writes += $3; writers++ } { print } END { printf "%d writers, %d writes in all\n", writers, writes }'
