# Runs the example host on a copy of the English example file and compares
# its output; the committed example stays untouched.
# cmake [-DEMULATOR=wine] -DHOST=... [-DHOST_ARGUMENT=...] -DRESOURCES=examples/resources
#       -DWORK=dir -P example_host.cmake
# HOST_ARGUMENT goes before the others (the Python example's library).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${RESOURCES}/en.ini DESTINATION ${WORK})
file(SHA256 ${RESOURCES}/en.ini before)
execute_process(COMMAND ${EMULATOR} ${HOST} ${HOST_ARGUMENT} ${WORK}/en.ini ${RESOURCES}/skin/
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
set(expected "text TITLE: Pelmor example
bitmap LOGO: ${RESOURCES}/skin/logo.bmp
text STATUS: Saved by the example host
")
if(NOT result EQUAL 0 OR NOT output STREQUAL expected)
  message(FATAL_ERROR "example host exited ${result}\n--- stdout\n${output}--- expected\n${expected}--- stderr\n${errors}")
endif()
file(STRINGS ${WORK}/en.ini saved REGEX "^STATUS=")
if(NOT saved STREQUAL "STATUS=Saved by the example host")
  message(FATAL_ERROR "the copy holds '${saved}', not the saved text")
endif()
file(SHA256 ${RESOURCES}/en.ini after)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "the committed example file was changed")
endif()
