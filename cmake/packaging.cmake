# Installation and packages: the library (shared with its SONAME, or static),
# the header, the tool and the changelog under the GNU directories, the
# licence under share/licenses; a CMake package that gives pelmor::pelmor, with a version
# file, also usable from the build tree; a pkg-config file. In the 32-bit
# Windows build for Visual C++ hosts with PELMOR_WINDOWS_BUNDLE also the
# bundle pelmor-VERSION-win32.zip (cmake/windows-bundle.cmake). (A DLL that
# exports a C++ class serves hosts of its own compiler's ABI only, and only
# that build names its files pelmor.dll and pelmor.lib.)
#
# As a subproject pelmor installs nothing for its own sake (PELMOR_INSTALL is
# off there), but a parent that installs a program linked to the shared
# pelmor::pelmor needs the library beside it: PELMOR_INSTALL_RUNTIME then
# installs the shared library alone (no header, no link-time files, no
# package files).
option(PELMOR_INSTALL "Generate the install rules" ${PROJECT_IS_TOP_LEVEL})
option(PELMOR_INSTALL_RUNTIME
  "Without PELMOR_INSTALL, still install the shared library for the parent's programs" ON)

# Where the package files go, relative to the prefix or absolute, like the
# GNU directories (CMAKE_INSTALL_LIBDIR, CMAKE_INSTALL_INCLUDEDIR, ...).
set(PELMOR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/pelmor
    CACHE STRING "Install folder of pelmor's CMake package files")
set(PELMOR_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    CACHE STRING "Install folder of pelmor.pc")
# The licence where distributions gather them (share/licenses/NAME); a
# Debian package carries it as its copyright file instead.
set(PELMOR_INSTALL_LICENSEDIR ${CMAKE_INSTALL_DATAROOTDIR}/licenses/pelmor
    CACHE STRING "Install folder of pelmor's LICENSE")

include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/pelmorConfig.cmake.in
  ${PROJECT_BINARY_DIR}/pelmorConfig.cmake INSTALL_DESTINATION ${PELMOR_INSTALL_CMAKEDIR})
# One major version keeps the interface: the object layout and the exports.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/pelmorConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)

# The build tree as a package: find_package(pelmor) with pelmor_DIR set to
# this folder uses the build without installing it.
export(TARGETS pelmor NAMESPACE pelmor:: FILE ${PROJECT_BINARY_DIR}/pelmorTargets.cmake)

if(PELMOR_INSTALL)
  install(TARGETS pelmor EXPORT pelmorTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES ${PELMOR_INCLUDE_DIR}/pelmor.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  if(PELMOR_VALUE_INTERFACES)
    install(FILES ${PELMOR_INCLUDE_DIR}/pelmor.hpp ${PELMOR_INCLUDE_DIR}/pelmor_c.h
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  endif()
  if(MSVC AND PELMOR_LIBRARY_KIND STREQUAL "SHARED")
    # The DLL's debug information beside it, for debuggers and crash dumps.
    install(FILES $<TARGET_PDB_FILE:pelmor> DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${PELMOR_INSTALL_LICENSEDIR})
  install(EXPORT pelmorTargets NAMESPACE pelmor:: DESTINATION ${PELMOR_INSTALL_CMAKEDIR})
  install(FILES ${PROJECT_BINARY_DIR}/pelmorConfig.cmake ${PROJECT_BINARY_DIR}/pelmorConfigVersion.cmake
    DESTINATION ${PELMOR_INSTALL_CMAKEDIR})

  # pelmor.pc is written when installing, since `cmake --install --prefix`
  # may give another prefix than the one configured; its paths are absolute
  # (an installation that is moved finds itself through the CMake package).
  # A static library also needs the C++ runtime, which a C host's linker
  # does not bring: the libraries the C++ compiler links of itself, but for
  # the C library and the compiler's own.
  set(_pelmor_pc_libs_private "")
  if(PELMOR_LIBRARY_KIND STREQUAL "STATIC")
    set(_pelmor_pc_cflags " -DPELMOR_STATIC")
    foreach(_pelmor_lib IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
      if(NOT _pelmor_lib MATCHES "^(c|gcc|gcc_s|gcc_eh)$")
        string(APPEND _pelmor_pc_libs_private " -l${_pelmor_lib}")
      endif()
    endforeach()
  endif()
  install(CODE "
    set(PELMOR_PC_TEMPLATE \"${CMAKE_CURRENT_LIST_DIR}/pelmor.pc.in\")
    set(PELMOR_PC_DESCRIPTION \"${PROJECT_DESCRIPTION}\")
    set(PELMOR_PC_VERSION \"${PROJECT_VERSION}\")
    set(PELMOR_PC_CFLAGS \"${_pelmor_pc_cflags}\")
    set(PELMOR_PC_LIBS_PRIVATE \"${_pelmor_pc_libs_private}\")
    set(PELMOR_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(PELMOR_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(PELMOR_PC_DIR \"${PELMOR_INSTALL_PKGCONFIGDIR}\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/pelmor_pc.cmake\")")
elseif(PELMOR_INSTALL_RUNTIME AND PELMOR_LIBRARY_KIND STREQUAL "SHARED")
  # The DLL, or the versioned .so and its SONAME link; not the import
  # library nor the development link libpelmor.so.
  install(TARGETS pelmor
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
endif()

if(PELMOR_WIN32_NO_CRT)
  option(PELMOR_WINDOWS_BUNDLE
    "Make pelmor-VERSION-win32.zip (or -win64), with the tool built by MinGW-w64" OFF)
  if(PELMOR_WINDOWS_BUNDLE)
    include(${CMAKE_CURRENT_LIST_DIR}/windows-bundle.cmake)
  endif()
endif()
