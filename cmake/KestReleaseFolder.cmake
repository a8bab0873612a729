# cmake -DSOURCE=dir -DSTAGE=dir -DNAME=name -DZIP=file -DBINARIES=a|b|..
#   -DLICENSES=dir [-DSTRIP=strip] -P KestReleaseFolder.cmake
# The Windows kit: STAGE/NAME emptied and filled, then packed into ZIP with
# fixed file times and the files in sorted order, so that the same build
# gives the same zip. The binaries' copies lose their debugging information
# and local symbols (a third of their size); the tests run the copies. The folder
# holds the binaries (the module, kest-host.exe, the lua51.dll it links,
# kest_image.dll), the READMEs, LICENSE, the changelog, licenses/ (the
# third-party licences), the whole docs/ folder (every page the READMEs link,
# in every language, with its pictures), the example scripts and the photo
# they run on, with its licence line.
set(folder "${STAGE}/${NAME}")
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${folder}/assets" "${folder}/examples" "${folder}/licenses")

string(REPLACE "|" ";" binaries "${BINARIES}")
file(COPY ${binaries} DESTINATION "${folder}")
if(STRIP)
  # The stamp strip writes into each binary's header: the zip's own date.
  set(ENV{SOURCE_DATE_EPOCH} 946684800)
  foreach(binary IN LISTS binaries)
    get_filename_component(name_only "${binary}" NAME)
    execute_process(COMMAND ${STRIP} --strip-unneeded "${folder}/${name_only}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "cannot strip ${name_only}")
    endif()
  endforeach()
endif()
foreach(document README.md README.ja.md LICENSE CHANGELOG.md)
  file(COPY "${SOURCE}/${document}" DESTINATION "${folder}")
endforeach()
file(COPY "${SOURCE}/docs" DESTINATION "${folder}")
file(GLOB examples "${SOURCE}/examples/*.lua")
file(COPY ${examples} DESTINATION "${folder}/examples")
file(GLOB licenses "${LICENSES}/*")
file(COPY ${licenses} DESTINATION "${folder}/licenses")

# The photo, and of assets/LICENSES.md its title, the table's head and the
# photo's own row.
file(COPY "${SOURCE}/assets/chelsea.png" DESTINATION "${folder}/assets")
file(STRINGS "${SOURCE}/assets/LICENSES.md" lines)
set(kept "")
set(table_rows 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\|")
    math(EXPR table_rows "${table_rows} + 1")
    if(table_rows GREATER 2 AND NOT line MATCHES "^\\| chelsea\\.png ")
      continue()
    endif()
  endif()
  string(APPEND kept "${line}\n")
endforeach()
if(NOT kept MATCHES "\n\\| chelsea\\.png ")
  message(FATAL_ERROR "assets/LICENSES.md has no row for chelsea.png")
endif()
file(WRITE "${folder}/assets/LICENSES.md" "${kept}")

file(REMOVE "${ZIP}")
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${STAGE}" "${folder}/*")
list(SORT files)
list(JOIN files "\n" listing)
file(WRITE "${STAGE}/files.txt" "${listing}\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${ZIP}" --format=zip "--mtime=2000-01-01 00:00:00 UTC"
  --files-from=files.txt WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot pack ${ZIP}")
endif()
