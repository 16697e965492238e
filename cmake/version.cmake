# What a build says it is, in PELMOR_BUILD_VERSION. The release is the commit
# tagged v<version> in a clean tree, or the tarball that scripts/release.sh
# made of it: those say the plain number. Any other tree adds its commit as
# build metadata (4.0.9.731+g0123456789), and ".dirty" for changes not yet
# committed, so that support can tell two builds of one number apart. The
# library's version record, its SONAME and the header's macros keep the plain
# number: an installer compares those, and a host checks them.
#
# A packager who builds from elsewhere gives the string itself with
# -DPELMOR_BUILD_VERSION=....
set(PELMOR_BUILD_VERSION "" CACHE STRING
    "The version the tool and the packages report; empty: from git or the release tarball")

# pelmor_version_from_git(out_var): the version of this work tree, or empty
# where the sources are not a git work tree of their own (a tarball, or a
# folder inside another project's repository).
function(pelmor_version_from_git out_var)
  set(${out_var} "" PARENT_SCOPE)
  find_package(Git QUIET)
  if(NOT Git_FOUND)
    return()
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel --git-dir
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE where RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    return()
  endif()
  string(REPLACE "\n" ";" where "${where}")
  list(GET where 0 top)
  list(GET where 1 git_dir)
  file(REAL_PATH "${top}" top)
  file(REAL_PATH "${PROJECT_SOURCE_DIR}" source)
  if(NOT top STREQUAL source)
    return()
  endif()
  # A new commit moves the reflog: configure again, so the version follows.
  get_filename_component(git_dir "${git_dir}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
  if(EXISTS "${git_dir}/logs/HEAD")
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=10 HEAD
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE commit RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    return()
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} status --porcelain --untracked-files=no
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE changes ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --exact-match --match v${PROJECT_VERSION} HEAD
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE untagged OUTPUT_QUIET ERROR_QUIET)
  if(NOT untagged AND changes STREQUAL "")
    set(${out_var} "${PROJECT_VERSION}" PARENT_SCOPE)
  elseif(changes STREQUAL "")
    set(${out_var} "${PROJECT_VERSION}+g${commit}" PARENT_SCOPE)
  else()
    set(${out_var} "${PROJECT_VERSION}+g${commit}.dirty" PARENT_SCOPE)
  endif()
endfunction()

if(PELMOR_BUILD_VERSION STREQUAL "")
  pelmor_version_from_git(_pelmor_version)
  if(_pelmor_version STREQUAL "" AND EXISTS ${PROJECT_SOURCE_DIR}/.pelmor-version)
    # Written into the tarball by scripts/release.sh.
    file(STRINGS ${PROJECT_SOURCE_DIR}/.pelmor-version _pelmor_version LIMIT_COUNT 1)
  endif()
  if(_pelmor_version STREQUAL "")
    # Nothing tells which commit this is, so it cannot claim to be the release.
    set(_pelmor_version "${PROJECT_VERSION}+unknown")
  endif()
  set(PELMOR_BUILD_VERSION "${_pelmor_version}")
endif()
# Also in the build folder, for the scripts that name what the build made,
# and for a copy of the sources without git that must build alike.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/build-version.txt CONTENT "${PELMOR_BUILD_VERSION}\n")
if(NOT PELMOR_BUILD_VERSION MATCHES "^${PROJECT_VERSION}(\\+[0-9A-Za-z.-]+)?$")
  message(FATAL_ERROR "PELMOR_BUILD_VERSION '${PELMOR_BUILD_VERSION}' is not ${PROJECT_VERSION} "
                      "or ${PROJECT_VERSION}+LABEL")
endif()

# The release's date, for the manual page: the CHANGELOG's date of this
# version, else SOURCE_DATE_EPOCH's day (string(TIMESTAMP) honours it), so
# that one source gives one page.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md _pelmor_release_line
     REGEX "^## \\[${PROJECT_VERSION}\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]" LIMIT_COUNT 1)
if(_pelmor_release_line MATCHES " - ([0-9-]+)")
  set(PELMOR_RELEASE_DATE "${CMAKE_MATCH_1}")
else()
  string(TIMESTAMP PELMOR_RELEASE_DATE "%Y-%m-%d" UTC)
endif()
