# The host example of the bundle's README-windows.md, compiled as clang-cl
# compiles a Visual C++ program (the class imported from the DLL, the strict
# string rules of /permissive-) and linked against pelmor.lib, so the page
# cannot show code that does not build or names the import library does not
# resolve. The link makes a DLL without an entry point, so
# no C runtime is needed; the library's own memory routines stand in for the
# ones the compiler may call.
# cmake -DREADME=... -DINCLUDE=... -DCOMPILER=... -DTARGET=... -DLINKER=...
#       -DMACHINE=... -DIMPORT_LIB=... -DROUTINES=... -DNOCRT_INCLUDE=... -DWORK=... -P readme_host.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../readme_block.cmake)
pelmor_readme_cpp_block(${README} "## The host example" host)
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/readme_host.cpp "${host}")

execute_process(
  COMMAND ${COMPILER} --target=${TARGET} /nologo /c /std:c++17 /permissive- /Zc:strictStrings /W4 /WX /Zl /GS- /O2
          /I${INCLUDE} /Fo${WORK}/readme_host.obj -- ${WORK}/readme_host.cpp
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the README's host does not compile:\n${output}")
endif()
execute_process(
  COMMAND ${COMPILER} --target=${TARGET} /nologo /c /std:c++17 /Zl /GS- /O2 /clang:-fno-builtin
          /I${NOCRT_INCLUDE}
          /Fo${WORK}/routines.obj -- ${ROUTINES}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the memory routines do not compile:\n${output}")
endif()
execute_process(
  COMMAND ${LINKER} /nologo /DLL /NOENTRY /NODEFAULTLIB /MANIFEST:NO /MACHINE:${MACHINE} /OPT:NOREF
          /OUT:${WORK}/readme_host.dll ${WORK}/readme_host.obj ${WORK}/routines.obj ${IMPORT_LIB}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the README's host does not link against pelmor.lib:\n${output}")
endif()
