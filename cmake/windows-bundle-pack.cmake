# Packs the Windows bundle (cmake/windows-bundle.cmake): the files staged in
# STAGE/NAME, then ZIP made of them in a fixed order, with fixed permissions
# and every entry dated EPOCH (seconds since 1970), so that the same files
# give the same zip.
# cmake -DSTAGE=... -DNAME=... -DZIP=... -DEPOCH=... -DBIN=dll;pdb;exe -DLIB=...
#       -DINCLUDE=... -DPACKAGE=config;version -DMINGW_LICENSE=... -DGCC_LICENSE=...
#       -DTOP=files... -P windows-bundle-pack.cmake
set(top ${STAGE}/${NAME})
file(REMOVE_RECURSE ${STAGE})
file(REMOVE ${ZIP})
set(permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY ${BIN} DESTINATION ${top}/bin FILE_PERMISSIONS ${permissions})
file(COPY ${LIB} DESTINATION ${top}/lib FILE_PERMISSIONS ${permissions})
file(COPY ${INCLUDE} DESTINATION ${top}/include FILE_PERMISSIONS ${permissions})
file(COPY ${PACKAGE} DESTINATION ${top}/lib/cmake/pelmor FILE_PERMISSIONS ${permissions})
file(COPY ${TOP} DESTINATION ${top} FILE_PERMISSIONS ${permissions})
file(MAKE_DIRECTORY ${top}/licenses)
file(COPY_FILE ${MINGW_LICENSE} ${top}/licenses/mingw-w64-runtime.txt)
file(COPY_FILE ${GCC_LICENSE} ${top}/licenses/gcc-runtime.txt)
file(CHMOD ${top}/licenses/mingw-w64-runtime.txt ${top}/licenses/gcc-runtime.txt
     PERMISSIONS ${permissions})

file(GLOB_RECURSE entries RELATIVE ${STAGE} ${top}/*)
list(SORT entries)
# string(TIMESTAMP) reads the time from SOURCE_DATE_EPOCH where it is set.
set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})
string(TIMESTAMP mtime "%Y-%m-%d %H:%M:%S UTC" UTC)
# The zip's DOS times are local times: the same in every time zone only when
# written in one.
set(ENV{TZ} UTC)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip --mtime=${mtime} -- ${entries}
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot pack ${ZIP}")
endif()
