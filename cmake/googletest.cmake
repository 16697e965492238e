# Where the tests get GoogleTest: its installed CMake package, or else its
# sources, built with the tests (cross builds, which have no installed copy).
set(PELMOR_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources, used where no GTest package is found")

# pelmor_googletest_available(out_var): TRUE where either is there.
function(pelmor_googletest_available out_var)
  find_package(GTest QUIET)
  if(GTest_FOUND OR EXISTS "${PELMOR_GTEST_SOURCE_DIR}/CMakeLists.txt")
    set(${out_var} TRUE PARENT_SCOPE)
  else()
    set(${out_var} FALSE PARENT_SCOPE)
  endif()
endfunction()
