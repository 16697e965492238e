# The Windows bundle for Visual C++ teams, pelmor-VERSION-win32.zip, with one
# top-level folder of the same name:
#   bin/pelmor.dll, bin/pelmor.pdb   this build (clang-cl and lld-link)
#   bin/pelmor.exe                   the tool, a static MinGW-w64 program
#   lib/pelmor.lib, include/pelmor.h
#   LICENSE, CHANGELOG.md, README-windows.md
# The tool cannot come from this build, which has no C runtime: a second
# build of the same sources with the MinGW-w64 toolchain makes it, inside
# this build's folder, so that one configure and build make the whole bundle.
include(ExternalProject)

set(_pelmor_tool_build ${PROJECT_BINARY_DIR}/windows-tool)
ExternalProject_Add(pelmor_windows_tool
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${_pelmor_tool_build}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/windows-mingw.cmake
    -DCMAKE_BUILD_TYPE=Release
    # No symbols in the shipped program: half its size.
    -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s
    -DBUILD_TESTING=OFF
    -DPELMOR_BUILD_EXAMPLES=OFF
    -DPELMOR_INSTALL=OFF
    -DPELMOR_WARNINGS_AS_ERRORS=${PELMOR_WARNINGS_AS_ERRORS}
  INSTALL_COMMAND ""
  # Its own build decides what is out of date.
  BUILD_ALWAYS ON)

set(PELMOR_BUNDLE_NAME pelmor-${PROJECT_VERSION}-win32)
set(PELMOR_BUNDLE_ZIP ${PROJECT_BINARY_DIR}/${PELMOR_BUNDLE_NAME}.zip)
set(_pelmor_stage ${PROJECT_BINARY_DIR}/bundle)
set(_pelmor_top ${_pelmor_stage}/${PELMOR_BUNDLE_NAME})
configure_file(${PROJECT_SOURCE_DIR}/packaging/README-windows.md
               ${PROJECT_BINARY_DIR}/README-windows.md @ONLY)

add_custom_target(pelmor_bundle ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_pelmor_stage} ${PELMOR_BUNDLE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_pelmor_top}/bin ${_pelmor_top}/lib
          ${_pelmor_top}/include
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:pelmor> $<TARGET_PDB_FILE:pelmor>
          ${_pelmor_tool_build}/bin/pelmor.exe ${_pelmor_top}/bin/
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_LINKER_FILE:pelmor> ${_pelmor_top}/lib/
  COMMAND ${CMAKE_COMMAND} -E copy ${PELMOR_INCLUDE_DIR}/pelmor.h ${_pelmor_top}/include/
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          ${PROJECT_BINARY_DIR}/README-windows.md ${_pelmor_top}/
  COMMAND ${CMAKE_COMMAND} -E chdir ${_pelmor_stage}
          ${CMAKE_COMMAND} -E tar cf ${PELMOR_BUNDLE_ZIP} --format=zip ${PELMOR_BUNDLE_NAME}
  COMMENT "Packing ${PELMOR_BUNDLE_NAME}.zip"
  VERBATIM)
add_dependencies(pelmor_bundle pelmor pelmor_windows_tool)
