# Unpacks a Windows bundle as a Visual C++ team would and checks it: one
# top-level folder holding exactly the bundle's files; its DLL, import
# library and tool made for the bundle's machine, the DLL exporting and
# importing what tests/windows/check_dll.sh asks; a project that finds the
# bundle through its CMake package and builds the literal host against
# pelmor::pelmor (tests/windows/bundle_consumer/), and the same project for
# the other pointer size, and for MinGW, refused by the package's version
# file with a clear message; then, where Wine can run programs of this
# machine, that host run beside the unpacked pelmor.dll on a copy of en.ini,
# the unpacked pelmor.exe run alone, and the examples of its --help run as
# shown from the unpacked folder.
# cmake -DZIP=... -DNAME=... -DVERSION=... -DTOOL_VERSION=... -DMACHINE=X86|X64 -DTOOLCHAIN=...
#       -DOTHER_TOOLCHAIN=... -DCHECK_DLL=... -DREADOBJ=... -DNM=... -DCOPYRIGHT=...
#       -DHOST=... -DROUTINES=... -DNOCRT_INCLUDE=... -DRESOURCES=... [-DWINE=...]
#       [-DWINE_32_PROBE=...] -DWORK=... -P bundle.cmake
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/unpacked ${WORK}/tool)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP} WORKING_DIRECTORY ${WORK}/unpacked
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${ZIP}")
endif()

file(GLOB_RECURSE files RELATIVE ${WORK}/unpacked ${WORK}/unpacked/*)
list(SORT files)
set(expected
    ${NAME}/CHANGELOG.md ${NAME}/LICENSE ${NAME}/README-windows.md
    ${NAME}/bin/pelmor.dll ${NAME}/bin/pelmor.exe ${NAME}/bin/pelmor.pdb
    ${NAME}/include/pelmor.h ${NAME}/lib/pelmor.lib
    ${NAME}/examples/resources/de.ini ${NAME}/examples/resources/en.ini
    ${NAME}/examples/resources/skin/app.ico ${NAME}/examples/resources/skin/help-en.txt
    ${NAME}/examples/resources/skin/hilfe-de.txt ${NAME}/examples/resources/skin/logo.bmp
    ${NAME}/lib/cmake/pelmor/pelmorConfig.cmake ${NAME}/lib/cmake/pelmor/pelmorConfigVersion.cmake
    ${NAME}/licenses/gcc-runtime.txt ${NAME}/licenses/mingw-w64-runtime.txt)
list(SORT expected)
if(NOT files STREQUAL expected)
  string(REPLACE ";" "\n  " files "${files}")
  string(REPLACE ";" "\n  " expected "${expected}")
  message(FATAL_ERROR "${ZIP} holds:\n  ${files}\nexpected:\n  ${expected}")
endif()
set(top ${WORK}/unpacked/${NAME})

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${output}")
  endif()
endfunction()

# What the zip ships is what the DLL's own checks ask of it, and a tool of
# the same machine that needs no DLL of the compiler's runtime.
run_step("checking the bundle's pelmor.dll and pelmor.lib"
  ${CHECK_DLL} ${READOBJ} ${NM} ${MACHINE} ${top}/bin/pelmor.dll ${top}/lib/pelmor.lib ${VERSION}
  ${COPYRIGHT})
if(MACHINE STREQUAL "X86")
  set(machine_name IMAGE_FILE_MACHINE_I386)
else()
  set(machine_name IMAGE_FILE_MACHINE_AMD64)
endif()
execute_process(COMMAND ${READOBJ} --file-headers --coff-imports ${top}/bin/pelmor.exe
                OUTPUT_VARIABLE headers RESULT_VARIABLE result)
string(REGEX MATCH "Machine: [A-Z0-9_]+" exe_machine "${headers}")
if(NOT result EQUAL 0 OR NOT exe_machine STREQUAL "Machine: ${machine_name}")
  message(FATAL_ERROR "pelmor.exe is not a ${machine_name} program: '${exe_machine}'")
endif()
run_step("checking the version record of the bundle's pelmor.exe"
  ${CMAKE_CURRENT_LIST_DIR}/check_version.sh ${READOBJ} ${top}/bin/pelmor.exe ${VERSION} ${COPYRIGHT})
string(REGEX MATCHALL "Name: [^\n]+\\.dll" exe_imports "${headers}")
string(TOLOWER "${exe_imports}" exe_imports)
foreach(import IN LISTS exe_imports)
  if(import MATCHES "libstdc|libgcc|libwinpthread|mingw")
    message(FATAL_ERROR "pelmor.exe needs ${import}, which the bundle does not hold")
  endif()
endforeach()

# A project of the bundle's machine builds the host through the package.
set(consumer_options -DPELMOR_HOST_SOURCE=${HOST} -DPELMOR_ROUTINES=${ROUTINES}
    -DPELMOR_NOCRT_INCLUDE=${NOCRT_INCLUDE} -DCMAKE_PREFIX_PATH=${top} -DCMAKE_BUILD_TYPE=Release)
run_step("configuring a project that finds the bundle's CMake package"
  ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/bundle_consumer -B ${WORK}/consumer
  --toolchain ${TOOLCHAIN} ${consumer_options})
run_step("building the literal host against pelmor::pelmor"
  ${CMAKE_COMMAND} --build ${WORK}/consumer)

# A project of the other pointer size finds the package and is told why it
# cannot use it.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/bundle_consumer
                        -B ${WORK}/other-consumer --toolchain ${OTHER_TOOLCHAIN} ${consumer_options}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX REPLACE "[ \n]+" " " output_line "${output}")
if(result EQUAL 0 OR NOT output_line MATCHES "Visual C\\+\\+ programs, but this project is (32|64)-bit; use pelmor-")
  message(FATAL_ERROR "a project of the other pointer size was not refused by the package "
                      "(exit ${result}):\n${output}")
endif()

# Projects of the bundle's machine with another compiler: GCC for MinGW and
# clang for MinGW (the GNU C++ ABI) find the package and are sent to the
# sources; clang++ for the msvc target takes the Visual C++ ABI and is served.
# They are only configured (compiler checks on compiling alone, as there is
# no Windows SDK or MinGW libstdc++ for clang here), and name the package by
# its folder, since a cross toolchain looks for packages under its root only.
get_filename_component(toolchains ${OTHER_TOOLCHAIN} DIRECTORY)
if(MACHINE STREQUAL "X86")
  set(gcc_mingw --toolchain ${toolchains}/windows-mingw.cmake)
  set(processor X86)
  set(arch i686)
else()
  set(gcc_mingw --toolchain ${toolchains}/windows-mingw-x64.cmake)
  set(processor AMD64)
  set(arch x86_64)
endif()
set(clang -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=${processor} -DCMAKE_CXX_COMPILER=clang++
    -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY)
set(clang_mingw ${clang} -DCMAKE_CXX_COMPILER_TARGET=${arch}-w64-mingw32)
set(clang_msvc ${clang} -DCMAKE_CXX_COMPILER_TARGET=${arch}-pc-windows-msvc)
foreach(consumer gcc_mingw clang_mingw clang_msvc)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/bundle_consumer
                          -B ${WORK}/${consumer}-consumer ${${consumer}} ${consumer_options}
                          -Dpelmor_DIR=${top}/lib/cmake/pelmor
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \n]+" " " output_line "${output}")
  if(consumer STREQUAL "clang_msvc")
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "a clang++ project for the msvc target was refused by the package:\n${output}")
    endif()
  elseif(result EQUAL 0 OR NOT output_line MATCHES "uses the GNU C\\+\\+ ABI of MinGW, .* with the windows-mingw presets")
    message(FATAL_ERROR "a MinGW project (${consumer}) was not refused by the package (exit ${result}):\n${output}")
  endif()
endforeach()

if(NOT WINE)
  message("skipped: running the host and the tool (no Wine for ${MACHINE} programs)")
  return()
endif()
if(WINE_32_PROBE)
  execute_process(COMMAND ${WINE_32_PROBE} RESULT_VARIABLE runs OUTPUT_QUIET ERROR_QUIET)
  if(NOT runs EQUAL 0)
    message("skipped: running the host and the tool (32-bit programs do not run on this machine)")
    return()
  endif()
endif()

# The host beside the bundle's DLL, in a folder with a copy of en.ini.
set(host_dir ${WORK}/consumer)
file(COPY ${top}/bin/pelmor.dll ${RESOURCES}/en.ini DESTINATION ${host_dir})
execute_process(COMMAND ${WINE} literal_host.exe WORKING_DIRECTORY ${host_dir}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the literal host failed at check ${result}:\n${output}")
endif()
file(STRINGS ${host_dir}/en.ini saved REGEX "^STATUS=")
if(NOT saved STREQUAL "STATUS=Saved by the literal host")
  message(FATAL_ERROR "the host's copy of en.ini holds '${saved}', not the saved text")
endif()

# The tool alone in a folder: a static program, no DLL beside it.
file(COPY ${top}/bin/pelmor.exe ${RESOURCES}/en.ini DESTINATION ${WORK}/tool)
execute_process(COMMAND ${WINE} pelmor.exe --version WORKING_DIRECTORY ${WORK}/tool
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(STRIP "${output}" output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "pelmor ${TOOL_VERSION}")
  message(FATAL_ERROR "pelmor.exe --version exited ${result} with '${output}':\n${errors}")
endif()
execute_process(COMMAND ${WINE} pelmor.exe text TITLE --res en.ini WORKING_DIRECTORY ${WORK}/tool
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(STRIP "${output}" output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "Pelmor example")
  message(FATAL_ERROR "pelmor.exe text TITLE exited ${result} with '${output}':\n${errors}")
endif()

# Every example that pelmor.exe --help and COMMAND --help show on the files
# of examples/ alone, run as shown from the unpacked folder: each finds what
# it names (exit 0); check and merge also pass when they report the example
# files' findings or the keys a merge would add (exit 1), never on a file
# they cannot read (exit 2). Examples on files of the user's own (my.ini)
# are left out.
execute_process(COMMAND ${WINE} ${top}/bin/pelmor.exe --help OUTPUT_VARIABLE help)
string(REGEX MATCH "\nCommands:\n(  [a-z]+ [^\n]*\n)+" command_lines "${help}")
string(REGEX MATCHALL "\n  [a-z]+" commands "${command_lines}")
set(examples_shown "${help}")
foreach(command IN LISTS commands)
  string(STRIP "${command}" command)
  execute_process(COMMAND ${WINE} ${top}/bin/pelmor.exe ${command} --help OUTPUT_VARIABLE command_help)
  string(APPEND examples_shown "${command_help}")
endforeach()
string(REGEX MATCHALL "\n  pelmor [^\n]*examples/[^\n]*" examples "${examples_shown}")
list(REMOVE_DUPLICATES examples)
set(examples_run 0)
foreach(example IN LISTS examples)
  string(STRIP "${example}" example)
  separate_arguments(arguments UNIX_COMMAND "${example}")
  list(POP_FRONT arguments)
  list(GET arguments 0 command)
  set(own_files ${arguments})
  list(FILTER own_files INCLUDE REGEX "[/\\]|\\.ini$")
  list(FILTER own_files EXCLUDE REGEX "^examples/")
  if(own_files)
    continue()
  endif()
  math(EXPR examples_run "${examples_run} + 1")
  execute_process(COMMAND ${WINE} bin/pelmor.exe ${arguments} WORKING_DIRECTORY ${top}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT (result EQUAL 0 OR (command MATCHES "^(check|merge)$" AND result EQUAL 1)))
    message(FATAL_ERROR "the help's example '${example}' exited ${result} in the unpacked folder:\n${output}")
  endif()
endforeach()
if(examples_run LESS 3)
  message(FATAL_ERROR "pelmor.exe --help shows ${examples_run} examples on examples/ alone:\n${help}")
endif()
