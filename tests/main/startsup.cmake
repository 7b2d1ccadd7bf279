# Runs the program for a few frames and passes only when it reports both
# start-up and shutdown and exits 0: any one alone can hide a failed run.
execute_process(COMMAND "${PROGRAM}" -frames 3 -assertanswer continue
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the program exited with ${result}")
endif()
if(NOT "${out}${err}" MATCHES "main: start-up complete")
  message(FATAL_ERROR "the program did not report that start-up is complete")
endif()
if(NOT "${out}${err}" MATCHES "main: shut down after 3 frames")
  message(FATAL_ERROR "the program did not stop after the third frame")
endif()
