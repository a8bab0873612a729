# cmake -D... -P cmake_install_prefix.cmake: a build of the module alone
# (tests off, as a user installs it) with a relative KEST_INSTALL_CMOD,
# installed with `cmake --install --prefix` into a fresh folder: the module
# lands under that prefix, and nothing but it and the documents is there
# (see check_installed.cmake).
#   SOURCE_DIR   the source tree
#   WORK_DIR     emptied, then holds the build and the prefix
#   GENERATOR    the CMake generator to build with
# and what check_installed.cmake needs.
cmake_policy(VERSION 3.16)
include("${CMAKE_CURRENT_LIST_DIR}/check_installed.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
set(build "${WORK_DIR}/build")
set(prefix "${WORK_DIR}/prefix")
# Configured from inside WORK_DIR, so that a relative folder wrongly made
# absolute against the current folder would show up outside the prefix.
file(MAKE_DIRECTORY "${WORK_DIR}")
foreach(step IN ITEMS configure build install)
  if(step STREQUAL "configure")
    set(command "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -G "${GENERATOR}"
      -DCMAKE_BUILD_TYPE=Release -DKEST_BUILD_TESTS=OFF -DKEST_INSTALL_CMOD=lib/lua/5.1)
  elseif(step STREQUAL "build")
    set(command "${CMAKE_COMMAND}" --build "${build}")
  else()
    set(command "${CMAKE_COMMAND}" --install "${build}" --prefix "${prefix}")
  endif()
  execute_process(COMMAND ${command} WORKING_DIRECTORY "${WORK_DIR}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${step} failed:\n${output}")
  endif()
endforeach()

kest_check_only_files("${prefix}" lib/lua/5.1/kest_anm.so
  share/doc/kest_anm/LICENSE share/doc/kest_anm/README.md share/doc/kest_anm/CHANGELOG.md)
kest_check_module("${prefix}/lib/lua/5.1/kest_anm.so" "${prefix}/lib/lua/5.1/?.so")
