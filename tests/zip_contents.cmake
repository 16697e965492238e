# Builds the Windows archive and checks that it holds exactly what a Visual
# C++ host needs. cmake -DBUILD_DIR=... -DZIP=... -P zip_contents.cmake
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target pelmor_zip
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building pelmor_zip failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${ZIP} OUTPUT_VARIABLE listing RESULT_VARIABLE result)
string(REPLACE "\n" ";" files "${listing}")
list(REMOVE_ITEM files "")
list(SORT files)
if(NOT result EQUAL 0 OR NOT files STREQUAL "README.md;pelmor.dll;pelmor.h;pelmor.lib")
  message(FATAL_ERROR "${ZIP} holds '${files}'")
endif()
