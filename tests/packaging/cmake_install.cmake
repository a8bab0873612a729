# cmake -D... -P cmake_install.cmake: `cmake --install` of the build folder
# staged under a fresh DESTDIR, then checks that the module and the documents
# alone were installed, in the configured places, and that the installed
# module works (see check_installed.cmake).
#   BINARY_DIR   the configured and built folder
#   WORK_DIR     emptied, then the DESTDIR
#   CMOD_DIR     the module's install folder (KEST_INSTALL_CMOD, made absolute)
#   DOC_DIR      the documents' install folder, absolute
# and what check_installed.cmake needs.
cmake_policy(VERSION 3.16)
include("${CMAKE_CURRENT_LIST_DIR}/check_installed.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
# DESTDIR, not --prefix: the default module folder is absolute (where the
# system's Lua looks), and DESTDIR stages absolute folders too.
set(ENV{DESTDIR} "${WORK_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BINARY_DIR}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

string(REGEX REPLACE "^/" "" cmod "${CMOD_DIR}")
string(REGEX REPLACE "^/" "" doc "${DOC_DIR}")
kest_check_only_files("${WORK_DIR}"
  "${cmod}/kest_anm.so" "${doc}/LICENSE" "${doc}/README.md" "${doc}/CHANGELOG.md")
kest_check_module("${WORK_DIR}/${cmod}/kest_anm.so" "${WORK_DIR}/${cmod}/?.so")
