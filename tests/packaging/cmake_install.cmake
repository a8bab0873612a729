# cmake -D... -P cmake_install.cmake: `cmake --install` of the build folder
# staged under a fresh DESTDIR, then checks that the module and the documents
# alone were installed, in the configured places, and that the installed
# module works (see check_installed.cmake).
#   BINARY_DIR   the configured and built folder
#   WORK_DIR     emptied, then the DESTDIR
#   CMOD_DIR     the modules' install folder for the configured prefix, absolute
#   DOC_DIR      the documents' install folder, absolute
#   BIN_DIR      the programs' install folder, absolute
#   IMAGE_MODULE ON when kest_image is built, and so installed beside kest_anm
#   HOST         ON when kest-host is built, and so installed into BIN_DIR
# and what check_installed.cmake needs.
cmake_policy(VERSION 3.16)
include("${CMAKE_CURRENT_LIST_DIR}/check_installed.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
# DESTDIR, not --prefix: this is the install into the configured prefix,
# whose module folder may be the system Lua's, absolute.
set(ENV{DESTDIR} "${WORK_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BINARY_DIR}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

string(REGEX REPLACE "^/" "" cmod "${CMOD_DIR}")
string(REGEX REPLACE "^/" "" doc "${DOC_DIR}")
string(REGEX REPLACE "^/" "" bin "${BIN_DIR}")
kest_installed_documents(expected "${doc}")
list(APPEND expected "${cmod}/kest_anm.so")
if(IMAGE_MODULE)
  list(APPEND expected "${cmod}/kest_image.so")
endif()
if(HOST)
  list(APPEND expected "${bin}/kest-host")
endif()
kest_check_only_files("${WORK_DIR}" ${expected})
kest_check_document_links("${WORK_DIR}/${doc}")
kest_check_module("${WORK_DIR}/${cmod}/kest_anm.so" "${WORK_DIR}/${cmod}/?.so")
if(IMAGE_MODULE)
  kest_check_image_module("${WORK_DIR}/${cmod}/kest_image.so" "${WORK_DIR}/${cmod}/?.so" "${WORK_DIR}-files")
endif()
if(HOST)
  kest_check_host("${WORK_DIR}/${bin}/kest-host" "${WORK_DIR}/${cmod}/kest_anm.so")
endif()
