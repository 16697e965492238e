# Platform services for Linux and other POSIX systems.
set(PELMOR_PLATFORM_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/memory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile.cpp)
set(PELMOR_PLATFORM_LIBRARIES "")
