# Installation and packages: the shared library with its SONAME, the header
# and the tool under the GNU directories; a CMake package that gives
# pelmor::pelmor, with a version file; a pkg-config file. In the 32-bit
# Windows build for Visual C++ hosts also the target pelmor_zip, the archive
# of what such a host needs. (A DLL that exports a C++ class serves hosts of
# its own compiler's ABI only, and only that build names its files
# pelmor.dll and pelmor.lib.)
option(PELMOR_INSTALL "Generate the install rules" ${PELMOR_IS_TOP_LEVEL})

if(PELMOR_INSTALL)
  include(CMakePackageConfigHelpers)
  set(PELMOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pelmor)

  install(TARGETS pelmor EXPORT pelmorTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES ${PELMOR_INCLUDE_DIR}/pelmor.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT pelmorTargets NAMESPACE pelmor:: DESTINATION ${PELMOR_CMAKE_DIR})

  configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/pelmorConfig.cmake.in
    ${PROJECT_BINARY_DIR}/pelmorConfig.cmake INSTALL_DESTINATION ${PELMOR_CMAKE_DIR})
  # One major version keeps the interface: the object layout and the exports.
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/pelmorConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/pelmorConfig.cmake ${PROJECT_BINARY_DIR}/pelmorConfigVersion.cmake
    DESTINATION ${PELMOR_CMAKE_DIR})

  # The .pc file finds its prefix from where it lies, so an installation
  # with --prefix, or one that is moved, still points at itself.
  file(RELATIVE_PATH PELMOR_PC_PREFIX "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
  string(REGEX REPLACE "/$" "" PELMOR_PC_PREFIX "${PELMOR_PC_PREFIX}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/pelmor.pc.in ${PROJECT_BINARY_DIR}/pelmor.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pelmor.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

if(WIN32 AND MSVC AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(PELMOR_ZIP ${PROJECT_BINARY_DIR}/pelmor-${PROJECT_VERSION}-win32.zip)
  set(PELMOR_ZIP_STAGE ${PROJECT_BINARY_DIR}/zip-stage)
  add_custom_command(OUTPUT ${PELMOR_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${PELMOR_ZIP_STAGE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PELMOR_ZIP_STAGE}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:pelmor> $<TARGET_LINKER_FILE:pelmor>
            ${PELMOR_ZIP_STAGE}/
    COMMAND ${CMAKE_COMMAND} -E copy ${PELMOR_INCLUDE_DIR}/pelmor.h
            ${PROJECT_SOURCE_DIR}/README.md ${PELMOR_ZIP_STAGE}/
    COMMAND ${CMAKE_COMMAND} -E rm -f ${PELMOR_ZIP}
    COMMAND ${CMAKE_COMMAND} -E chdir ${PELMOR_ZIP_STAGE}
            ${CMAKE_COMMAND} -E tar cf ${PELMOR_ZIP} --format=zip
            $<TARGET_FILE_NAME:pelmor> $<TARGET_LINKER_FILE_NAME:pelmor> pelmor.h README.md
    DEPENDS pelmor ${PELMOR_INCLUDE_DIR}/pelmor.h ${PROJECT_SOURCE_DIR}/README.md
    COMMENT "Packing pelmor-${PROJECT_VERSION}-win32.zip"
    VERBATIM)
  add_custom_target(pelmor_zip DEPENDS ${PELMOR_ZIP})
endif()
