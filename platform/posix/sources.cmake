# Platform services for Linux and other POSIX systems.
set(PELMOR_PLATFORM_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/case_fold.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_replace.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ini_lines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/memory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_edit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_index.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_read.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_write.cpp)
set(PELMOR_PLATFORM_LIBRARIES "")
# Hidden visibility cannot hide the standard library's templates that the
# code instantiates; the version script does.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(PELMOR_SHARED_LINK_OPTIONS "-Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/exports.map")
endif()
