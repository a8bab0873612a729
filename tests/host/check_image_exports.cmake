# cmake -DMODULE=path -P check_image_exports.cmake: kest_image.so's dynamic
# symbol table defines luaopen_kest_image and nothing else, and no Lua
# library is among the libraries it needs (the interpreter provides Lua; a
# second copy would corrupt the first).
find_program(NM nm REQUIRED)
find_program(READELF readelf REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only ${MODULE} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND names "${name}")
endforeach()
if(NOT names STREQUAL "luaopen_kest_image")
  message(FATAL_ERROR "exports are [${names}], expected luaopen_kest_image alone")
endif()
execute_process(COMMAND ${READELF} -d ${MODULE} OUTPUT_VARIABLE dynamic)
if(dynamic MATCHES "NEEDED[^\n]*lua")
  message(FATAL_ERROR "kest_image needs a Lua library:\n${dynamic}")
endif()
message(STATUS "exports: ${names}")
