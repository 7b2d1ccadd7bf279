# Runs the program and passes only when it both reports that start-up is
# complete and exits 0: either alone can hide a failed run.
execute_process(COMMAND "${PROGRAM}" RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the program exited with ${result}")
endif()
if(NOT "${out}${err}" MATCHES "main: start-up complete")
  message(FATAL_ERROR "the program did not report that start-up is complete")
endif()
