# The Windows kit: kest_anm-VERSION-win32.zip (i686) or -win64.zip (x86_64)
# in the build folder, made by the target release_zip (./dev release
# collects them in dist/). One folder inside, laid out by
# KestReleaseFolder.cmake: the module, kest-host.exe with the lua51.dll it
# links and kest_image.dll, the documents, the examples and their photo.
if(NOT WIN32)
  return()
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(kest_release_platform win32)
else()
  set(kest_release_platform win64)
endif()
set(KEST_RELEASE_LUA_DLL "" CACHE FILEPATH "The lua51.dll kest-host.exe links, shipped beside it")
set(KEST_RELEASE_LICENSES "" CACHE PATH "Folder of the third-party licences the kit ships in licenses/")
if(NOT (TARGET kest-host AND TARGET kest_image AND KEST_RELEASE_LUA_DLL AND KEST_RELEASE_LICENSES))
  return()
endif()
set(KEST_RELEASE_NAME "kest_anm-${PROJECT_VERSION}-${kest_release_platform}")
set(KEST_RELEASE_ZIP "${CMAKE_BINARY_DIR}/${KEST_RELEASE_NAME}.zip")

# One argument, the files apart at '|'.
set(kest_release_binaries "$<TARGET_FILE:kest_anm>|$<TARGET_FILE:kest-host>|$<TARGET_FILE:kest_image>|${KEST_RELEASE_LUA_DLL}")
# Every file the folder copies, so that a changed document or example makes
# the zip again.
file(GLOB_RECURSE kest_release_sources CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/docs/*" "${PROJECT_SOURCE_DIR}/examples/*.lua" "${KEST_RELEASE_LICENSES}/*")
list(APPEND kest_release_sources "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/README.ja.md"
  "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${PROJECT_SOURCE_DIR}/assets/chelsea.png"
  "${PROJECT_SOURCE_DIR}/assets/LICENSES.md" "${CMAKE_CURRENT_LIST_DIR}/KestReleaseFolder.cmake")

add_custom_command(OUTPUT "${KEST_RELEASE_ZIP}"
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DSTAGE=${CMAKE_BINARY_DIR}/release
    -DNAME=${KEST_RELEASE_NAME} -DZIP=${KEST_RELEASE_ZIP} "-DBINARIES=${kest_release_binaries}"
    -DLICENSES=${KEST_RELEASE_LICENSES} -DSTRIP=${CMAKE_STRIP} -P ${CMAKE_CURRENT_LIST_DIR}/KestReleaseFolder.cmake
  DEPENDS kest_anm kest-host kest_image ${kest_release_sources} "${KEST_RELEASE_LUA_DLL}"
  COMMENT "Packing ${KEST_RELEASE_NAME}.zip"
  VERBATIM)
add_custom_target(release_zip ALL DEPENDS "${KEST_RELEASE_ZIP}")
