# 64-bit (x64) Windows with MinGW-w64: cmake/windows-mingw-gcc.cmake. Its
# programs run with Wine's 64-bit loader itself: the launcher `wine` prefers
# the 32-bit one where both are installed, which cannot start where the
# kernel runs no 32-bit programs.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(PELMOR_MINGW_TRIPLE x86_64-w64-mingw32)
set(PELMOR_WINE_NAMES wine64)
include(${CMAKE_CURRENT_LIST_DIR}/windows-mingw-gcc.cmake)
