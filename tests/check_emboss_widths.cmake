# cmake -DOBJECTS="a.o|b.o|..." -DOBJDUMP=path -P check_emboss_widths.cmake:
# each emboss object of kest_kernels (x86/emboss_sse41, _avx2, _avx512)
# blends in its own instruction set's vectors. The three share one driver
# over a step each; a file that handed the driver a narrower set's step
# would give the same bytes, only slower, and no differential test could
# tell. The blend's multiply (pmaddubsw) shows the width: every one in the
# object must be on the set's registers, and there must be one.
string(REPLACE "|" ";" objects "${OBJECTS}")
# Object name, then the form of the multiply that set must use.
set(widths
  "emboss_sse41" "\tpmaddubsw[ \t]+%xmm"
  "emboss_avx2" "\tvpmaddubsw[ \t]+%ymm"
  "emboss_avx512" "\tvpmaddubsw[ \t]+%zmm")
set(checked 0)
while(widths)
  list(POP_FRONT widths name wanted)
  set(object "")
  foreach(candidate IN LISTS objects)
    if(candidate MATCHES "/${name}\\.cpp\\.o(bj)?$")
      set(object "${candidate}")
    endif()
  endforeach()
  if(NOT object)
    message(FATAL_ERROR "no ${name} object among [${OBJECTS}]")
  endif()
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${object} OUTPUT_VARIABLE code RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump -d failed on ${object}")
  endif()
  string(REGEX MATCHALL "\tv?pmaddubsw[^\n]*" multiplies "${code}")
  list(LENGTH multiplies count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${name}: no pmaddubsw at all; is the step that of another loop?")
  endif()
  foreach(multiply IN LISTS multiplies)
    if(NOT multiply MATCHES "^${wanted}")
      message(FATAL_ERROR "${name} blends in another set's vectors:${multiply}")
    endif()
  endforeach()
  math(EXPR checked "${checked} + 1")
endwhile()
message(STATUS "${checked} emboss objects blend in their own vectors")
