# 32-bit (x86) Windows with MinGW-w64: cmake/windows-mingw-gcc.cmake. The
# launcher `wine` starts 32-bit programs with Wine's 32-bit loader.
set(CMAKE_SYSTEM_PROCESSOR X86)
set(PELMOR_MINGW_TRIPLE i686-w64-mingw32)
set(PELMOR_WINE_NAMES wine)
include(${CMAKE_CURRENT_LIST_DIR}/windows-mingw-gcc.cmake)
