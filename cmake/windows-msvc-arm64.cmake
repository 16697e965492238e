# 64-bit ARM Windows with the Visual C++ ABI: cmake/windows-clang-cl.cmake.
set(CMAKE_SYSTEM_PROCESSOR ARM64)
set(PELMOR_CLANG_CL_TARGET aarch64-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/windows-clang-cl.cmake)
