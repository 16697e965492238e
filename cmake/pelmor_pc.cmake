# Writes pelmor.pc at install time, for the prefix that the installation
# really uses. Run from the install rules with PELMOR_PC_TEMPLATE,
# PELMOR_PC_DESCRIPTION, PELMOR_PC_VERSION, PELMOR_PC_CFLAGS, and the
# folders PELMOR_PC_LIBDIR, PELMOR_PC_INCLUDEDIR and PELMOR_PC_DIR as
# configured: each relative to the prefix or absolute.
#
# The paths are absolute and normalised, as distributions write them:
# pkg-config leaves out -I/usr/include and -L/usr/lib only when the path is
# spelled exactly so, which a path built from ${pcfiledir}/../.. never is.
function(pelmor_pc_full_path dir out_var)
  if(IS_ABSOLUTE "${dir}")
    set(full "${dir}")
  else()
    set(full "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  cmake_path(NORMAL_PATH full)
  string(REGEX REPLACE "(.)/$" "\\1" full "${full}")
  set(${out_var} "${full}" PARENT_SCOPE)
endfunction()

pelmor_pc_full_path("${PELMOR_PC_DIR}" pc_dir)
pelmor_pc_full_path("." PELMOR_PC_PREFIX)
foreach(kind LIBDIR INCLUDEDIR)
  pelmor_pc_full_path("${PELMOR_PC_${kind}}" full)
  # Under the prefix, written through ${prefix}, as pkg-config's users expect.
  string(LENGTH "${PELMOR_PC_PREFIX}/" prefix_length)
  string(SUBSTRING "${full}/" 0 ${prefix_length} head)
  if(head STREQUAL "${PELMOR_PC_PREFIX}/" AND NOT PELMOR_PC_PREFIX STREQUAL "/")
    string(SUBSTRING "${full}" ${prefix_length} -1 tail)
    set(PELMOR_PC_${kind} "\${prefix}/${tail}")
  else()
    set(PELMOR_PC_${kind} "${full}")
  endif()
endforeach()

set(pc_file "$ENV{DESTDIR}${pc_dir}/pelmor.pc")
configure_file("${PELMOR_PC_TEMPLATE}" "${pc_file}" @ONLY)
message(STATUS "Installing: ${pc_file}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${pc_file}")
