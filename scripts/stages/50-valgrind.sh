# The native test executables once more under valgrind's memcheck; any error
# or definite leak fails the stage.
stage "valgrind memcheck"
if have valgrind; then
  mapfile -t test_programs < <(find build/default/tests -maxdepth 1 -type f -name '*_tests' -perm -u+x | sort)
  for program in "${test_programs[@]}"; do
    valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
      --child-silent-after-fork=yes "$program" --gtest_brief=1
  done
else
  skipped+=("valgrind memcheck (valgrind not installed)")
fi
