# Platform services for Linux: the operating-system glue (files, locks,
# memory) around the portable profile engine. The code is POSIX but for what
# linux.cpp and file_watch.cpp hold (/proc, inotify, getrandom, statfs), which
# another system would give its own way.
set(PELMOR_PLATFORM_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/companion_trust.cpp
    ${CMAKE_CURRENT_LIST_DIR}/companions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/descriptor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/entry_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../entries_utf8.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_times.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_replace.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_watch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/journal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/memory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_cache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_read.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_write.cpp
    ${CMAKE_CURRENT_LIST_DIR}/read_check.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replace_by_rename.cpp
    ${CMAKE_CURRENT_LIST_DIR}/syscalls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tool_services.cpp
    ${CMAKE_CURRENT_LIST_DIR}/utf8_path.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wait_limit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/write_in_place.cpp
    ${CMAKE_CURRENT_LIST_DIR}/write_lock.cpp)
# The file format itself comes from the portable profile engine.
set(PELMOR_PLATFORM_LIBRARIES pelmor_profile)
# Hidden visibility cannot hide the standard library's templates that the
# code instantiates; the version script does.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(PELMOR_SHARED_LINK_OPTIONS "-Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/exports.map")
endif()
