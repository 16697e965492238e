# The README's host example is the marked part of examples/host/main.cpp,
# word for word, so the README cannot show code that no longer builds.
# cmake -DREADME=README.md -DSOURCE=examples/host/main.cpp -P readme_example.cmake
include(${CMAKE_CURRENT_LIST_DIR}/readme_block.cmake)
pelmor_readme_cpp_block(${README} "## Using it from a host" shown)
file(READ ${SOURCE} source)
string(REGEX MATCH "// README: begin\n(.*)\n[ ]*// README: end" found "${source}")
if(NOT found)
  message(FATAL_ERROR "no README markers in ${SOURCE}")
endif()
# The example stands indented inside main(); the README shows it flush left.
string(REPLACE "\n    " "\n" marked "\n${CMAKE_MATCH_1}\n")
string(SUBSTRING "${marked}" 1 -1 marked)
if(NOT shown STREQUAL marked)
  message(FATAL_ERROR "README example differs from ${SOURCE}:\n--- README\n${shown}--- source\n${marked}")
endif()
