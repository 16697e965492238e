# Packs the Windows bundle (cmake/windows-bundle.cmake): the files staged in
# STAGE/NAME, then ZIP made of them in a fixed order by write-zip.py, every
# entry dated EPOCH (seconds since 1970), so that the same files give the
# same zip.
# cmake -DPYTHON=... -DSTAGE=... -DNAME=... -DZIP=... -DEPOCH=... -DBIN=dll;pdb;exe -DLIB=...
#       -DINCLUDE=... -DPACKAGE=config;version -DEXAMPLES=dir -DMINGW_LICENSE=... -DGCC_LICENSE=...
#       -DTOP=files... -P windows-bundle-pack.cmake
set(top ${STAGE}/${NAME})
file(REMOVE_RECURSE ${STAGE})
file(REMOVE ${ZIP})
file(COPY ${BIN} DESTINATION ${top}/bin)
file(COPY ${LIB} DESTINATION ${top}/lib)
file(COPY ${INCLUDE} DESTINATION ${top}/include)
file(COPY ${PACKAGE} DESTINATION ${top}/lib/cmake/pelmor)
file(COPY ${TOP} DESTINATION ${top})
# The example resources at the path that the tool's --help names, so that its
# examples run as shown from the unpacked folder.
file(COPY ${EXAMPLES} DESTINATION ${top}/examples)
file(MAKE_DIRECTORY ${top}/licenses)
file(COPY_FILE ${MINGW_LICENSE} ${top}/licenses/mingw-w64-runtime.txt)
file(COPY_FILE ${GCC_LICENSE} ${top}/licenses/gcc-runtime.txt)

file(GLOB_RECURSE entries RELATIVE ${STAGE} ${top}/*)
list(SORT entries)
execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/write-zip.py ${ZIP} ${EPOCH} ${STAGE}
                        ${entries}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot pack ${ZIP}")
endif()
