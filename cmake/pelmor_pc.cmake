# Writes pelmor.pc at install time, for the prefix that the installation
# really uses. Run from the install rules with PELMOR_PC_TEMPLATE,
# PELMOR_PC_DESCRIPTION, PELMOR_PC_VERSION, PELMOR_PC_CFLAGS, and the
# folders PELMOR_PC_LIBDIR, PELMOR_PC_INCLUDEDIR and PELMOR_PC_DIR as
# configured: each relative to the prefix or absolute.
function(pelmor_pc_full_path dir out_var)
  if(IS_ABSOLUTE "${dir}")
    set(${out_var} "${dir}" PARENT_SCOPE)
  else()
    set(${out_var} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

pelmor_pc_full_path("${PELMOR_PC_DIR}" pc_dir)
pelmor_pc_full_path("${PELMOR_PC_LIBDIR}" lib_dir)
pelmor_pc_full_path("${PELMOR_PC_INCLUDEDIR}" include_dir)

# The prefix as seen from the .pc file, so that a moved tree still works.
file(RELATIVE_PATH up "${pc_dir}" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" up "${up}")
if(up STREQUAL "")
  set(PELMOR_PC_PREFIX "\${pcfiledir}")
else()
  set(PELMOR_PC_PREFIX "\${pcfiledir}/${up}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${PELMOR_PC_${kind}}")
    set(PELMOR_PC_${kind} "${PELMOR_PC_${kind}}")
  else()
    set(PELMOR_PC_${kind} "\${prefix}/${PELMOR_PC_${kind}}")
  endif()
endforeach()

set(pc_file "$ENV{DESTDIR}${pc_dir}/pelmor.pc")
configure_file("${PELMOR_PC_TEMPLATE}" "${pc_file}" @ONLY)
message(STATUS "Installing: ${pc_file}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${pc_file}")
