# Unpacks the Windows bundle as a Visual C++ team would and checks it: one
# top-level folder holding exactly the bundle's files; a host that passes only
# literals, compiled against the unpacked header with warnings as errors and
# the strict string rules of /permissive-, linked against the unpacked
# pelmor.lib; that host run under Wine beside the unpacked pelmor.dll on a
# copy of en.ini; and the unpacked pelmor.exe run alone.
# The host has no C runtime to start it (there is none in this build): its
# entry point is HostMain, its result the exit code, and the library's own
# memory routines stand in for the ones the compiler may call.
# cmake -DZIP=... -DNAME=... -DVERSION=... -DCOMPILER=... -DTARGET=... -DLINKER=...
#       -DHOST=... -DROUTINES=... -DNOCRT_INCLUDE=... -DRESOURCES=... [-DWINE=...]
#       -DWORK=... -P bundle.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/unpacked ${WORK}/host ${WORK}/tool)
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
    ${NAME}/include/pelmor.h ${NAME}/lib/pelmor.lib)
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

run_step("compiling the literal host against the bundle's header"
  ${COMPILER} --target=${TARGET} /nologo /c /std:c++17 /permissive- /Zc:strictStrings /W4 /WX
  -Wwritable-strings /Zl /GS- /O2 /I${top}/include /Fo${WORK}/host/literal_host.obj -- ${HOST})
run_step("compiling the memory routines"
  ${COMPILER} --target=${TARGET} /nologo /c /std:c++17 /Zl /GS- /O2 /clang:-fno-builtin
  /I${NOCRT_INCLUDE} /Fo${WORK}/host/routines.obj -- ${ROUTINES})
run_step("linking the literal host against the bundle's pelmor.lib"
  ${LINKER} /nologo /SUBSYSTEM:CONSOLE /ENTRY:HostMain /NODEFAULTLIB /MANIFEST:NO /MACHINE:${MACHINE}
  /OUT:${WORK}/host/literal_host.exe ${WORK}/host/literal_host.obj ${WORK}/host/routines.obj
  ${top}/lib/pelmor.lib)

if(NOT WINE)
  message("skipped: running the host and the tool (no wine)")
  return()
endif()

# The host beside the bundle's DLL, in a folder with a copy of en.ini.
file(COPY ${top}/bin/pelmor.dll ${RESOURCES}/en.ini DESTINATION ${WORK}/host)
execute_process(COMMAND ${WINE} literal_host.exe WORKING_DIRECTORY ${WORK}/host
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the literal host failed at check ${result}:\n${output}")
endif()
file(STRINGS ${WORK}/host/en.ini saved REGEX "^STATUS=")
if(NOT saved STREQUAL "STATUS=Saved by the literal host")
  message(FATAL_ERROR "the host's copy of en.ini holds '${saved}', not the saved text")
endif()

# The tool alone in a folder: a static program, no DLL beside it.
file(COPY ${top}/bin/pelmor.exe ${RESOURCES}/en.ini DESTINATION ${WORK}/tool)
execute_process(COMMAND ${WINE} pelmor.exe --version WORKING_DIRECTORY ${WORK}/tool
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(STRIP "${output}" output)
if(NOT result EQUAL 0 OR NOT output STREQUAL VERSION)
  message(FATAL_ERROR "pelmor.exe --version exited ${result} with '${output}':\n${errors}")
endif()
execute_process(COMMAND ${WINE} pelmor.exe text TITLE --res en.ini WORKING_DIRECTORY ${WORK}/tool
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(STRIP "${output}" output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "Pelmor example")
  message(FATAL_ERROR "pelmor.exe text TITLE exited ${result} with '${output}':\n${errors}")
endif()
