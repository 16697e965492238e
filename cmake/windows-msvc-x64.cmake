# 64-bit (x64) Windows with the Visual C++ ABI: cmake/windows-clang-cl.cmake.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(PELMOR_CLANG_CL_TARGET x86_64-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/windows-clang-cl.cmake)
