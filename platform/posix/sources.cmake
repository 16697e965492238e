# Platform services for Linux and other POSIX systems.
set(PELMOR_PLATFORM_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ini_lines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/memory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_read.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_write.cpp)
set(PELMOR_PLATFORM_LIBRARIES "")
