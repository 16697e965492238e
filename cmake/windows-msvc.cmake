# 32-bit (x86) Windows with the Visual C++ ABI: cmake/windows-clang-cl.cmake.
set(CMAKE_SYSTEM_PROCESSOR X86)
set(PELMOR_CLANG_CL_TARGET i686-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/windows-clang-cl.cmake)
