# cmake -D... -P luarocks_install.cmake: `luarocks make` of a copy of the
# source tree into a fresh tree, as a user would run it in a checkout, then
# checks the installed module (see check_installed.cmake).
#   SOURCE_DIR, BINARY_DIR  the source tree, and the build folder not to copy
#   WORK_DIR                emptied, then holds the copy and the tree
#   LUAROCKS                the client; LUAROCKS_ARGS extra arguments to make
#                           (LUA_INCDIR=... to build against other headers)
#   REFERENCE               optional: the CMake build's module, whose machine
#                           code the rock's must equal byte for byte
# and what check_installed.cmake needs.
cmake_policy(VERSION 3.16)
include("${CMAKE_CURRENT_LIST_DIR}/check_installed.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/src")

# A copy, because the build writes build.luarocks/ into the folder it runs
# in. Build folders at the top are left out: they are large, and a module in
# one must not stand in for the rock's.
get_filename_component(binary_dir "${BINARY_DIR}" REALPATH)
file(GLOB entries RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*" "${SOURCE_DIR}/.*")
foreach(entry IN LISTS entries)
  get_filename_component(path "${SOURCE_DIR}/${entry}" REALPATH)
  if(entry MATCHES "^(\\.|\\.\\.|\\.git|build.*)$" OR path STREQUAL binary_dir)
    continue()
  endif()
  file(COPY "${SOURCE_DIR}/${entry}" DESTINATION "${WORK_DIR}/src")
endforeach()

set(tree "${WORK_DIR}/tree")
include(ProcessorCount)
ProcessorCount(jobs)
if(jobs GREATER 0)
  set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} ${jobs})
endif()
# LuaRocks' CMake run keeps its compile commands, to check the headers below.
set(ENV{CMAKE_EXPORT_COMPILE_COMMANDS} ON)
execute_process(COMMAND "${LUAROCKS}" --lua-version=5.1 --tree=${tree} make ${LUAROCKS_ARGS}
  WORKING_DIRECTORY "${WORK_DIR}/src"
  RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "luarocks make failed:\n${output}")
endif()

# The module was compiled against the Lua headers LuaRocks named: those
# given on the command line, else its configured ones.
if(LUAROCKS_ARGS MATCHES "LUA_INCDIR=([^;]+)")
  set(incdir "${CMAKE_MATCH_1}")
else()
  execute_process(COMMAND "${LUAROCKS}" --lua-version=5.1 config variables.LUA_INCDIR
    OUTPUT_VARIABLE incdir OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
file(READ "${WORK_DIR}/src/build.luarocks/compile_commands.json" commands)
string(REGEX MATCH "\"command\": \"[^\"]*binding/module\\.cpp\"" module_command "${commands}")
if(NOT module_command MATCHES "(-I|-isystem )${incdir}( |\")")
  message(FATAL_ERROR "binding/module.cpp was not compiled against ${incdir}:\n${module_command}")
endif()

# The tree's C module folder holds the modules and nothing else: kest_anm,
# and kest_image, which the rock builds where libpng and libjpeg are found
# (as they are wherever these tests run).
set(cmod_dir "${tree}/lib/lua/5.1")
kest_check_only_files("${cmod_dir}" kest_anm.so kest_image.so)
# Nor is another library anywhere else in the tree.
file(GLOB_RECURSE libraries "${tree}/*.so" "${tree}/*.so.*" "${tree}/*.a" "${tree}/*.dylib" "${tree}/*.dll")
list(SORT libraries)
if(NOT libraries STREQUAL "${cmod_dir}/kest_anm.so;${cmod_dir}/kest_image.so")
  message(FATAL_ERROR "libraries in the tree: ${libraries}")
endif()

# The tree's module path as `luarocks path` gives it to users.
execute_process(COMMAND "${LUAROCKS}" --lua-version=5.1 --tree=${tree} path --lr-cpath
  OUTPUT_VARIABLE cpath OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "luarocks path failed")
endif()
kest_check_module("${cmod_dir}/kest_anm.so" "${cpath}")
kest_check_image_module("${cmod_dir}/kest_image.so" "${cpath}" "${WORK_DIR}/files")

# Same compiler and flags, same code: the rock is the CMake build.
if(REFERENCE)
  foreach(library IN ITEMS "${REFERENCE}" "${cmod_dir}/kest_anm.so")
    string(MD5 tag "${library}")
    set(text "${WORK_DIR}/${tag}.text")
    execute_process(COMMAND "${OBJCOPY}" -O binary --only-section=.text "${library}" "${text}"
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "objcopy failed on ${library}")
    endif()
    file(SHA256 "${text}" hash)
    list(APPEND hashes ${hash})
  endforeach()
  list(REMOVE_DUPLICATES hashes)
  list(LENGTH hashes count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "the rock's machine code differs from ${REFERENCE}'s: its compiler flags differ from the CMake build's")
  endif()
endif()
