# cmake -DZIP=file -DDIR=folder -P unpack_zip.cmake: DIR emptied, then the
# zip unpacked into it; the zip must hold the DLL and the documents in one
# folder named after it, and nothing else.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${ZIP}" WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${ZIP}")
endif()
string(REGEX REPLACE "\\.zip$" "" name "${ZIP}")
get_filename_component(name "${name}" NAME)
file(GLOB_RECURSE files RELATIVE "${DIR}" "${DIR}/*")
list(SORT files)
set(expected "${name}/CHANGELOG.md;${name}/LICENSE;${name}/README.ja.md;${name}/README.md;${name}/kest_anm.dll")
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "${ZIP} holds [${files}], expected [${expected}]")
endif()
