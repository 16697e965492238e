# Platform services for Windows: forwards to the kernel library.
option(PELMOR_WIN32_NO_CRT "Build the DLL without a C runtime (clang-cl and lld-link)" OFF)

set(PELMOR_PLATFORM_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/memory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile.cpp)

# The version record and the load notification belong to the DLL alone.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE PELMOR_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/pelmor_version.rc
               @ONLY)
set(PELMOR_PLATFORM_SHARED_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dll_main.cpp
    ${CMAKE_CURRENT_BINARY_DIR}/pelmor_version.rc)

if(NOT PELMOR_WIN32_NO_CRT)
  # The MinGW builds also carry the entry service of pelmor.hpp and
  # pelmor_c.h, which converts UTF-8 with the portable engine's codec.
  list(APPEND PELMOR_PLATFORM_SOURCES ${CMAKE_CURRENT_LIST_DIR}/testing.cpp
       ${CMAKE_CURRENT_LIST_DIR}/entry_service.cpp ${CMAKE_CURRENT_LIST_DIR}/../entries_utf8.cpp)
  set(PELMOR_PLATFORM_LIBRARIES kernel32 pelmor_profile)
  # A Windows program finds its DLLs beside itself: the DLL, the example and
  # the test programs all go to one folder, so they run from the build tree.
  if(NOT CMAKE_RUNTIME_OUTPUT_DIRECTORY)
    set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endif()
  return()
endif()

# Without a C runtime: the few memory routines the compiler may call and the
# load configuration (in the DLL only, so the static library never clashes
# with a host's C runtime), our
# own <cstddef> and <cstdint>, DllMain as the entry point, and an import library
# for exactly the functions of kernel32.dll that the library uses, made from
# kernel32.def while building.
list(APPEND PELMOR_PLATFORM_SHARED_SOURCES ${CMAKE_CURRENT_LIST_DIR}/nocrt/memory_routines.cpp
     ${CMAKE_CURRENT_LIST_DIR}/nocrt/load_config.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/nocrt/memory_routines.cpp
                            PROPERTIES COMPILE_OPTIONS "/clang:-fno-builtin")

# The machine of this build, as lld-link, llvm-dlltool and the checks name it.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "X86")
  set(PELMOR_WINDOWS_MACHINE X86)
  set(_pelmor_dlltool_machine i386)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "AMD64")
  set(PELMOR_WINDOWS_MACHINE X64)
  set(_pelmor_dlltool_machine i386:x86-64)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "ARM64")
  set(PELMOR_WINDOWS_MACHINE ARM64)
  set(_pelmor_dlltool_machine arm64)
else()
  message(FATAL_ERROR "no DLL for Visual C++ hosts on the processor ${CMAKE_SYSTEM_PROCESSOR}")
endif()

# kernel32.def names the functions as 32-bit x86 decorates them; the 64-bit
# machines have one calling convention and no decoration, so their import
# library is made from the same list with the decoration taken off.
set(_pelmor_kernel32_def ${CMAKE_CURRENT_LIST_DIR}/kernel32.def)
set(_pelmor_dlltool_options -k)
if(NOT PELMOR_WINDOWS_MACHINE STREQUAL "X86")
  file(READ ${_pelmor_kernel32_def} _pelmor_def)
  string(REGEX REPLACE "@[0-9]+" "" _pelmor_def "${_pelmor_def}")
  set(_pelmor_kernel32_def ${CMAKE_CURRENT_BINARY_DIR}/kernel32-undecorated.def)
  file(WRITE ${_pelmor_kernel32_def} "${_pelmor_def}")
  set(_pelmor_dlltool_options)
endif()

find_program(PELMOR_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
set(_pelmor_kernel32_lib ${CMAKE_CURRENT_BINARY_DIR}/pelmor_kernel32.lib)
add_custom_command(
  OUTPUT ${_pelmor_kernel32_lib}
  COMMAND ${PELMOR_LLVM_DLLTOOL} -m ${_pelmor_dlltool_machine} ${_pelmor_dlltool_options}
          -d ${_pelmor_kernel32_def} -l ${_pelmor_kernel32_lib}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/kernel32.def
  COMMENT "Import library for kernel32.dll"
  VERBATIM)
add_custom_target(pelmor_kernel32_imports DEPENDS ${_pelmor_kernel32_lib})

add_library(pelmor_win32_nocrt INTERFACE)
add_dependencies(pelmor_win32_nocrt pelmor_kernel32_imports)
target_include_directories(pelmor_win32_nocrt INTERFACE ${CMAKE_CURRENT_LIST_DIR}/nocrt)
# No default libraries named in the objects, no stack cookies (they live in
# the C runtime), no exceptions or type information. Control Flow Guard
# needs none of it: nocrt/load_config.cpp gives the load configuration that
# the C runtime would, and the linker fills in its tables.
target_compile_options(pelmor_win32_nocrt INTERFACE /Zl /GS- /EHs-c- /GR- /guard:cf)
# The same sources give the same bytes in any folder with the same layout of
# source and build folder: no time stamps, the compiler's folder recorded as
# ".", and every path it is given written relative to it.
target_compile_options(pelmor_win32_nocrt INTERFACE /Brepro /clang:-ffile-compilation-dir=.)
set(CMAKE_CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/relative-paths.sh ${PROJECT_SOURCE_DIR}
    ${PROJECT_BINARY_DIR})
target_link_libraries(pelmor_win32_nocrt INTERFACE ${_pelmor_kernel32_lib})
target_link_options(pelmor_win32_nocrt INTERFACE /NODEFAULTLIB)
# The debug information goes into pelmor.pdb (compiled into the objects with
# /Z7, gathered by /DEBUG); /OPT:REF and /OPT:ICF keep the DLL as small as
# without it.
set(CMAKE_MSVC_DEBUG_INFORMATION_FORMAT Embedded)
# /Brepro puts a hash of the content where the link time would go, the DLL
# names its pdb without a folder, and the pdb records the build folder as
# "." (the pdb's own path is given as its name alone: the link runs in the
# folder where it goes). /GUARD:CF has the linker fill the table of valid
# call targets into the load configuration; the section of the pointer that
# Windows writes its check into joins .rdata, as with Visual C++'s linker.
set(PELMOR_SHARED_LINK_OPTIONS /ENTRY:DllMain /DEBUG /OPT:REF /OPT:ICF /MACHINE:${PELMOR_WINDOWS_MACHINE}
    /Brepro /pdbaltpath:%_PDB% /pdbsourcepath:. /GUARD:CF /MERGE:.00cfg=.rdata)
# On x86 the load configuration also lists the safe exception handlers:
# none, since the DLL has no exceptions.
if(PELMOR_WINDOWS_MACHINE STREQUAL "X86")
  list(APPEND PELMOR_SHARED_LINK_OPTIONS /SAFESEH)
endif()
string(REPLACE "/pdb:<TARGET_PDB>" "/pdb:pelmor.pdb" CMAKE_CXX_CREATE_SHARED_LIBRARY
               "${CMAKE_CXX_CREATE_SHARED_LIBRARY}")
# lld-link 14 numbers the exports from 1 behind an empty entry 0 (ordinal base
# 0); Visual C++'s linker, and so its users' tools, start at 1. The export
# directory is rewritten to that right after the link, before anything reads
# the DLL.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
list(APPEND CMAKE_CXX_CREATE_SHARED_LIBRARY
     "${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/ordinals_from_one.py <TARGET>")
set(PELMOR_PLATFORM_LIBRARIES pelmor_win32_nocrt)
