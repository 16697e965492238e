# The Windows bundle for Visual C++ teams, pelmor-VERSION-win32.zip (x86) or
# pelmor-VERSION-win64.zip (x64), with one top-level folder of the same name;
# VERSION is the build's (cmake/version.cmake), so that a zip of another
# commit than the release's says so:
#   bin/pelmor.dll, bin/pelmor.pdb   this build (clang-cl and lld-link)
#   bin/pelmor.exe                   the tool, a static MinGW-w64 program
#   lib/pelmor.lib, include/pelmor.h
#   lib/cmake/pelmor/                the CMake package: pelmor::pelmor
#   examples/resources/              the files that the tool's --help examples name
#   licenses/                        those of the MinGW-w64 runtime in the tool
#   LICENSE, CHANGELOG.md, README-windows.md
# The tool cannot come from this build, which has no C runtime: a second
# build of the same sources with the MinGW-w64 toolchain of the same machine
# makes it, inside this build's folder, so that one configure and build make
# the whole bundle.
include(ExternalProject)

if(PELMOR_WINDOWS_MACHINE STREQUAL "X86")
  set(_pelmor_bundle_suffix win32)
  set(_pelmor_mingw_toolchain windows-mingw.cmake)
  set(_pelmor_mingw_triple i686-w64-mingw32)
elseif(PELMOR_WINDOWS_MACHINE STREQUAL "X64")
  set(_pelmor_bundle_suffix win64)
  set(_pelmor_mingw_toolchain windows-mingw-x64.cmake)
  set(_pelmor_mingw_triple x86_64-w64-mingw32)
else()
  message(FATAL_ERROR "no bundle for ${PELMOR_WINDOWS_MACHINE}: the tool needs a MinGW-w64 compiler "
                      "for it (bundles are made for X86 and X64)")
endif()

set(_pelmor_tool_build ${PROJECT_BINARY_DIR}/windows-tool)
ExternalProject_Add(pelmor_windows_tool
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${_pelmor_tool_build}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${_pelmor_mingw_toolchain}
    -DCMAKE_BUILD_TYPE=Release
    # No symbols in the shipped program (half its size), no link time, and
    # the folders in its messages written as ".", so that the same sources
    # give the same program in any folder.
    "-DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s -Wl,--no-insert-timestamp"
    "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${_pelmor_tool_build}=."
    -DBUILD_TESTING=OFF
    -DPELMOR_BUILD_VERSION=${PELMOR_BUILD_VERSION}
    -DPELMOR_BUILD_EXAMPLES=OFF
    -DPELMOR_INSTALL=OFF
    -DPELMOR_WARNINGS_AS_ERRORS=${PELMOR_WARNINGS_AS_ERRORS}
  INSTALL_COMMAND ""
  # Its own build decides what is out of date.
  BUILD_ALWAYS ON)

set(PELMOR_BUNDLE_NAME pelmor-${PELMOR_BUILD_VERSION}-${_pelmor_bundle_suffix})
set(PELMOR_BUNDLE_ZIP ${PROJECT_BINARY_DIR}/${PELMOR_BUNDLE_NAME}.zip)
set(_pelmor_bundle_files ${PROJECT_BINARY_DIR}/bundle-files)

# The CMake package: pelmor::pelmor as an imported DLL, and a version file
# that also refuses a project of another machine, since its programs could
# not load this DLL.
if(PELMOR_WINDOWS_MACHINE STREQUAL "X86")
  set(PELMOR_BUNDLE_ARCHITECTURE_ID X86)
  set(PELMOR_BUNDLE_HOSTS "32-bit (x86)")
  set(PELMOR_BUNDLE_VS_PLATFORM Win32)
  set(PELMOR_BUNDLE_OTHER "pelmor-${PELMOR_BUILD_VERSION}-win64 for 64-bit (x64) ones")
else()
  set(PELMOR_BUNDLE_ARCHITECTURE_ID x64)
  set(PELMOR_BUNDLE_HOSTS "64-bit (x64)")
  set(PELMOR_BUNDLE_VS_PLATFORM x64)
  set(PELMOR_BUNDLE_OTHER "pelmor-${PELMOR_BUILD_VERSION}-win32 for 32-bit (x86) ones")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/README-windows.md
               ${_pelmor_bundle_files}/README-windows.md @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/pelmorBundleConfig.cmake.in
               ${_pelmor_bundle_files}/pelmorConfig.cmake @ONLY)
write_basic_package_version_file(${_pelmor_bundle_files}/pelmorConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
file(READ ${PROJECT_SOURCE_DIR}/cmake/pelmorBundleConfigVersion.cmake.in _pelmor_machine_check)
string(CONFIGURE "${_pelmor_machine_check}" _pelmor_machine_check @ONLY)
file(APPEND ${_pelmor_bundle_files}/pelmorConfigVersion.cmake "${_pelmor_machine_check}")

# The tool links the MinGW-w64 runtime, winpthreads, libgcc and libstdc++
# statically: their licences go with it, as Debian's packages of them state
# them.
string(REPLACE "_" "-" _pelmor_mingw_doc ${_pelmor_mingw_triple})
string(REGEX REPLACE "-w64-mingw32$" "" _pelmor_mingw_arch ${_pelmor_mingw_doc})
set(PELMOR_BUNDLE_MINGW_LICENSE /usr/share/doc/mingw-w64-${_pelmor_mingw_arch}-dev/copyright
    CACHE FILEPATH "Licence of the MinGW-w64 runtime and winpthreads that the tool links")
set(PELMOR_BUNDLE_GCC_LICENSE /usr/share/doc/gcc-mingw-w64-${_pelmor_mingw_arch}-posix/copyright
    CACHE FILEPATH "Licence of libgcc and libstdc++ that the tool links")
foreach(_pelmor_license PELMOR_BUNDLE_MINGW_LICENSE PELMOR_BUNDLE_GCC_LICENSE)
  if(NOT EXISTS ${${_pelmor_license}})
    message(FATAL_ERROR "${${_pelmor_license}} is missing: the bundle's tool cannot ship without "
                        "its licence (set ${_pelmor_license})")
  endif()
endforeach()

# Entry times of the zip: SOURCE_DATE_EPOCH where the builder sets one, else
# the time of the commit built, so that the same sources give the same zip.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE _pelmor_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE _pelmor_git_result ERROR_QUIET)
  endif()
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(PELMOR_BUNDLE_EPOCH $ENV{SOURCE_DATE_EPOCH})
elseif(_pelmor_git_result EQUAL 0 AND _pelmor_commit_time MATCHES "^[0-9]+$")
  set(PELMOR_BUNDLE_EPOCH ${_pelmor_commit_time})
else()
  set(PELMOR_BUNDLE_EPOCH 315532800) # 1980-01-01, the first time a zip can hold
endif()

# CMake's own zips record each file's access and change times and owner.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_custom_target(pelmor_bundle ALL
  COMMAND ${CMAKE_COMMAND} -DPYTHON=${Python3_EXECUTABLE}
          -DSTAGE=${PROJECT_BINARY_DIR}/bundle -DNAME=${PELMOR_BUNDLE_NAME} -DZIP=${PELMOR_BUNDLE_ZIP}
          -DEPOCH=${PELMOR_BUNDLE_EPOCH}
          "-DBIN=$<TARGET_FILE:pelmor>;$<TARGET_PDB_FILE:pelmor>;${_pelmor_tool_build}/bin/pelmor.exe"
          -DLIB=$<TARGET_LINKER_FILE:pelmor> -DINCLUDE=${PELMOR_INCLUDE_DIR}/pelmor.h
          "-DPACKAGE=${_pelmor_bundle_files}/pelmorConfig.cmake;${_pelmor_bundle_files}/pelmorConfigVersion.cmake"
          -DEXAMPLES=${PROJECT_SOURCE_DIR}/examples/resources
          -DMINGW_LICENSE=${PELMOR_BUNDLE_MINGW_LICENSE} -DGCC_LICENSE=${PELMOR_BUNDLE_GCC_LICENSE}
          "-DTOP=${PROJECT_SOURCE_DIR}/LICENSE;${PROJECT_SOURCE_DIR}/CHANGELOG.md;${_pelmor_bundle_files}/README-windows.md"
          -P ${PROJECT_SOURCE_DIR}/cmake/windows-bundle-pack.cmake
  COMMENT "Packing ${PELMOR_BUNDLE_NAME}.zip"
  VERBATIM)
add_dependencies(pelmor_bundle pelmor pelmor_windows_tool)
