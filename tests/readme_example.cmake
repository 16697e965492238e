# A host example that a page shows is the code of a program that builds,
# word for word, so the page cannot show code that no longer builds: the
# part of SOURCE between its README markers, or all of it where it has none.
# cmake -DREADME=page.md -DHEADING="## Section" -DSOURCE=examples/host/main.cpp -P readme_example.cmake
include(${CMAKE_CURRENT_LIST_DIR}/readme_block.cmake)
pelmor_readme_cpp_block(${README} "${HEADING}" shown)
file(READ ${SOURCE} source)
if(source MATCHES "// README: begin\n")
  string(REGEX MATCH "// README: begin\n(.*)\n[ ]*// README: end" found "${source}")
  if(NOT found)
    message(FATAL_ERROR "no README end marker in ${SOURCE}")
  endif()
  # The marked part stands indented inside main(); the page shows it flush left.
  string(REPLACE "\n    " "\n" marked "\n${CMAKE_MATCH_1}\n")
  string(SUBSTRING "${marked}" 1 -1 marked)
else()
  set(marked "${source}")
endif()
if(NOT shown STREQUAL marked)
  message(FATAL_ERROR "The example under '${HEADING}' in ${README} differs from ${SOURCE}:\n"
                      "--- shown\n${shown}--- source\n${marked}")
endif()
