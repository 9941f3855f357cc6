# Runs the README's host example twice in a scratch folder: it creates a key file, then opens it.
# EMULATOR, when set, runs the program (Wine for the Win32 build).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
foreach(round create open)
  execute_process(COMMAND ${EMULATOR} ${HOST} ${WORK}/demo.key WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "${round}: ${out}${err}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the README example failed (${round}): ${rc}")
  endif()
endforeach()
if(NOT EXISTS ${WORK}/demo.key)
  message(FATAL_ERROR "the README example wrote no key file")
endif()
