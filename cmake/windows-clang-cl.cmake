# Windows with the Visual C++ ABI, built by clang-cl and lld-link without any
# Microsoft SDK or C runtime: the library declares what it takes from the
# kernel library itself (platform/win32/). Included by the toolchain file of
# each architecture, which sets CMAKE_SYSTEM_PROCESSOR and
# PELMOR_CLANG_CL_TARGET first.
set(CMAKE_SYSTEM_NAME Windows)

set(_pelmor_llvm_hints /usr/lib/llvm-14/bin /usr/lib/llvm/bin)
find_program(PELMOR_CLANG_CL NAMES clang-cl clang-cl-14 HINTS ${_pelmor_llvm_hints} REQUIRED)
find_program(PELMOR_LLD_LINK NAMES lld-link lld-link-14 HINTS ${_pelmor_llvm_hints} REQUIRED)
find_program(PELMOR_LLVM_LIB NAMES llvm-lib llvm-lib-14 HINTS ${_pelmor_llvm_hints} REQUIRED)
find_program(PELMOR_LLVM_RC NAMES llvm-rc llvm-rc-14 HINTS ${_pelmor_llvm_hints} REQUIRED)

set(CMAKE_C_COMPILER ${PELMOR_CLANG_CL})
set(CMAKE_CXX_COMPILER ${PELMOR_CLANG_CL})
set(CMAKE_C_COMPILER_TARGET ${PELMOR_CLANG_CL_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${PELMOR_CLANG_CL_TARGET})
set(CMAKE_LINKER ${PELMOR_LLD_LINK})
set(CMAKE_AR ${PELMOR_LLVM_LIB})
set(CMAKE_RC_COMPILER ${PELMOR_LLVM_RC})

# There are no SDK libraries to link a test program against, and no
# manifest tool.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every program")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every program")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "/MANIFEST:NO")
set(CMAKE_EXE_LINKER_FLAGS_INIT "/MANIFEST:NO")

# Everything comes from the compiler's own directory, nothing from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
