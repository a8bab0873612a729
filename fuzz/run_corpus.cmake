# cmake -DFUZZER=path -DCORPUS=dir -P run_corpus.cmake: runs the fuzz target
# once on every file of the corpus (no fuzzing); fails on the first crash or
# broken check, and when the corpus is empty.
file(GLOB inputs "${CORPUS}/*")
list(LENGTH inputs count)
if(count EQUAL 0)
  message(FATAL_ERROR "no inputs in ${CORPUS}")
endif()
execute_process(COMMAND ${FUZZER} ${inputs} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${out}")
endif()
message(STATUS "${count} corpus inputs passed")
