# cmake -DSOURCE=dir -DSTAGE=dir -DNAME=name -DZIP=file -DBINARIES=a|b|..
#   -DLICENSES=dir -P KestReleaseFolder.cmake
# The Windows kit: STAGE/NAME emptied and filled, then packed into ZIP with
# fixed file times, so that the same build gives the same zip. The folder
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
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${ZIP}" --format=zip "--mtime=2000-01-01 00:00:00 UTC" "${NAME}"
  WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot pack ${ZIP}")
endif()
