# cmake -DDLL=path -DOBJDUMP=path -DBITS=32|64 -P check_dll.cmake: what a
# host's loader sees of a Windows build of the module. It exports
# luaopen_kest_anm alone; it imports lua51.dll, KERNEL32.dll and msvcrt.dll
# and nothing else (no GCC runtime DLL, which a user's machine lacks); it
# carries AVX2 code. The 64-bit build also never moves a vector register to
# or from a stack slot with an instruction that needs alignment beyond the
# 16 bytes that Windows x64 guarantees (GCC cannot align a frame to 32
# there).
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump -p failed on ${DLL}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
string(REPLACE "DLL Name: " "" imports "${imports}")
list(SORT imports)
if(NOT imports STREQUAL "KERNEL32.dll;lua51.dll;msvcrt.dll")
  message(FATAL_ERROR "imports are [${imports}], expected KERNEL32.dll, lua51.dll and msvcrt.dll")
endif()

string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t[^\n]+\n)*" table "${headers}")
string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" exports "${table}")
string(REGEX REPLACE "\t\\[ *[0-9]+\\] " "" exports "${exports}")
if(NOT exports STREQUAL "luaopen_kest_anm")
  message(FATAL_ERROR "exports are [${exports}], expected luaopen_kest_anm alone")
endif()

execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${DLL} OUTPUT_VARIABLE code RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump -d failed on ${DLL}")
endif()
if(NOT code MATCHES "%ymm")
  message(FATAL_ERROR "${DLL} has no AVX2 code: were the vector kernels left out?")
endif()
if(BITS EQUAL 64)
  string(REGEX MATCHALL "[^\n]*v?mov(dqa|dqa32|dqa64|aps|apd|ntdq|ntdqa|ntps|ntpd)[ \t][^\n]*\\(%r(sp|bp)[,)][^\n]*"
    aligned "${code}")
  if(aligned)
    string(REPLACE ";" "\n" aligned "${aligned}")
    message(FATAL_ERROR "aligned vector moves on stack slots:\n${aligned}")
  endif()
endif()
message(STATUS "imports: ${imports}; exports: ${exports}")
