# cmake -DOBJECTS="a.o|b.o|..." -DEXPECTED=n -P check_isa_objects.cmake: the
# n objects of kest_kernels built for one instruction set (files named
# *_sse41.cpp, *_avx2.cpp, *_avx512.cpp) define no weak or unique symbols. Such a symbol is
# an inline function or template emitted in that file; the linker keeps one
# copy of it for the whole program, and if it keeps this one, baseline code
# runs AVX2 instructions on a CPU without them.
find_program(NM nm REQUIRED)
string(REPLACE "|" ";" objects "${OBJECTS}")
set(checked 0)
foreach(object IN LISTS objects)
  if(NOT object MATCHES "_(sse41|avx2|avx512)\\.cpp\\.o(bj)?$")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND ${NM} -C --defined-only ${object} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]* [WwVvu] [^\n]*" shared "${symbols}")
  # DW.ref.__gxx_personality_v0 is data, a pointer to the C++ unwinder that
  # every file with cleanups carries alike; no instruction in it.
  list(FILTER shared EXCLUDE REGEX " DW\\.ref\\.__gxx_personality_v0$")
  if(shared)
    string(REPLACE ";" "\n" shared "${shared}")
    message(FATAL_ERROR "${object} defines symbols the linker may share with other files:\n${shared}")
  endif()
endforeach()
if(NOT checked EQUAL EXPECTED)
  message(FATAL_ERROR "found ${checked} instruction-set objects among [${OBJECTS}], expected ${EXPECTED}")
endif()
message(STATUS "${checked} instruction-set objects define no shared symbols")
