# cmake -DFILE=path -DOBJDUMP=path -DIMPORTS=a;b -DEXPORTS=x;y [-DLUA_CALLS=f;g]
#   -P check_imports.cmake
# What a Windows loader sees of kest-host.exe or kest_image.dll: exactly
# the DLLs IMPORTS names (system DLLs and lua51.dll; none a user's machine
# lacks, such as GCC's runtime or a libpng DLL), exactly the EXPORTS, and
# each of LUA_CALLS imported from lua51.dll, so that the binary uses the one
# Lua runtime of the process rather than a copy of its own.
execute_process(COMMAND ${OBJDUMP} -p ${FILE} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump -p failed on ${FILE}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
string(REPLACE "DLL Name: " "" imports "${imports}")
list(SORT imports)
list(SORT IMPORTS)
if(NOT imports STREQUAL IMPORTS)
  message(FATAL_ERROR "${FILE} imports [${imports}], expected [${IMPORTS}]")
endif()

string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t[^\n]+\n)*" table "${headers}")
string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" exports "${table}")
string(REGEX REPLACE "\t\\[ *[0-9]+\\] " "" exports "${exports}")
if(NOT exports STREQUAL EXPORTS)
  message(FATAL_ERROR "${FILE} exports [${exports}], expected [${EXPORTS}]")
endif()

# The names imported from lua51.dll: the lines after its "DLL Name" up to
# the next blank line.
string(REGEX MATCH "DLL Name: lua51\\.dll\n([^\n]+\n)*" lua_block "${headers}")
foreach(call IN LISTS LUA_CALLS)
  if(NOT lua_block MATCHES "[ \t]${call}\n")
    message(FATAL_ERROR "${FILE} does not import ${call} from lua51.dll: a Lua of its own?")
  endif()
endforeach()
message(STATUS "imports: ${imports}; exports: [${exports}]")
