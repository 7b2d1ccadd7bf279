# cmake -DIN=FILE.gz -DOUT=FILE -P gunzip.cmake: unpacks a gzip file (console
# fonts are packaged gzipped); fails naming the file.
execute_process(COMMAND gzip -dc ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "cannot unpack ${IN} (the console fonts come with console-setup-linux: scripts/setup)")
endif()
