# cmake -D... -P configure_without_luajit.cmake: a fresh tree configured as
# by default (the tests on) where LuaJIT's development files are missing,
# stood in for by KEST_LUAJIT_PKG naming a pkg-config package that does not
# exist. It must configure, say what it leaves out (kest-host-luajit and the
# tests, which run everything in both runtimes), build the module,
# kest_image and kest-host, which runs; and a ctest of it, with no tests,
# must fail as ./dev runs it.
#   SOURCE_DIR   the source tree
#   WORK_DIR     emptied, then the build tree
#   GENERATOR    the CMake generator to build with
cmake_policy(VERSION 3.16)

function(run step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(output "${output}" PARENT_SCOPE)
  set(rc "${rc}" PARENT_SCOPE)
  if(NOT step STREQUAL "ctest" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${step} failed:\n${output}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
# The benchmark is left out only to keep the test short: it needs no LuaJIT.
run(configure "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G "${GENERATOR}"
  -DKEST_LUAJIT_PKG=kest-test-absent-luajit -DKEST_BUILD_BENCH=OFF)
string(REGEX REPLACE "[ \n]+" " " said "${output}")
foreach(words IN ITEMS
    "kest-host-luajit left out: LuaJIT's development files were not found"
    "The tests are left out: they need LuaJIT's development files (libluajit-5.1-dev).")
  string(FIND "${said}" "${words}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the configure does not say \"${words}\":\n${output}")
  endif()
endforeach()

run(build "${CMAKE_COMMAND}" --build "${WORK_DIR}")
foreach(file IN ITEMS kest_anm.so kest_image.so kest-host)
  if(NOT EXISTS "${WORK_DIR}/${file}")
    message(FATAL_ERROR "the build without LuaJIT made no ${file}")
  endif()
endforeach()
run(kest-host "${WORK_DIR}/kest-host" --version)

run(ctest "${CMAKE_CTEST_COMMAND}" --no-tests=error --test-dir "${WORK_DIR}")
if(rc EQUAL 0)
  message(FATAL_ERROR "ctest --no-tests=error passed on a tree without tests:\n${output}")
endif()
