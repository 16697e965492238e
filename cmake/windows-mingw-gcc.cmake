# Windows with the MinGW-w64 compilers (POSIX thread model, which GoogleTest
# needs). Included by the toolchain file of each architecture, which sets
# PELMOR_MINGW_TRIPLE, CMAKE_SYSTEM_PROCESSOR and PELMOR_WINE_NAMES (the Wine
# loaders that run its programs, best first) first. Programs run under Wine
# when it is installed, so CTest can run the test suite here.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${PELMOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELMOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PELMOR_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PELMOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime goes into each program and DLL, so they run with
# nothing beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

find_program(PELMOR_WINE NAMES ${PELMOR_WINE_NAMES} PATHS /usr/lib/wine)
if(PELMOR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PELMOR_WINE})
endif()
