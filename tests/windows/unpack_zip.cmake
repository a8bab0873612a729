# cmake -DZIP=file -DDIR=folder -DSOURCE=dir -P unpack_zip.cmake: DIR
# emptied, then the zip unpacked into it. It must hold one folder named
# after it, laid out as the kit is: the four binaries, the documents, every
# page of docs/ and every example of the source tree, the photo and the
# licences; nothing else at the top.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${ZIP}" WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${ZIP}")
endif()
string(REGEX REPLACE "\\.zip$" "" name "${ZIP}")
get_filename_component(name "${name}" NAME)

file(GLOB top RELATIVE "${DIR}" "${DIR}/*")
if(NOT top STREQUAL name)
  message(FATAL_ERROR "${ZIP} unpacks to [${top}], expected the one folder ${name}")
endif()
set(folder "${DIR}/${name}")
file(GLOB top RELATIVE "${folder}" "${folder}/*")
list(SORT top)
set(expected CHANGELOG.md LICENSE README.ja.md README.md assets docs examples kest-host.exe kest_anm.dll
  kest_image.dll licenses lua51.dll)
if(NOT top STREQUAL expected)
  message(FATAL_ERROR "${name}/ holds [${top}], expected [${expected}]")
endif()

file(GLOB_RECURSE wanted RELATIVE "${SOURCE}" "${SOURCE}/docs/*" "${SOURCE}/examples/*.lua")
list(APPEND wanted assets/chelsea.png assets/LICENSES.md licenses/lua.txt licenses/libpng.txt
  licenses/libjpeg-turbo.txt licenses/zlib.txt licenses/gcc-runtime.txt licenses/mingw-w64-runtime.txt)
foreach(file IN LISTS wanted)
  if(NOT EXISTS "${folder}/${file}")
    message(FATAL_ERROR "${name}/ has no ${file}")
  endif()
endforeach()
file(READ "${folder}/assets/LICENSES.md" licence)
if(NOT licence MATCHES "\n\\| chelsea\\.png [^\n]*CC0")
  message(FATAL_ERROR "${name}/assets/LICENSES.md has no licence line for chelsea.png")
endif()
list(LENGTH wanted count)
message(STATUS "${name}: ${count} files as expected")
