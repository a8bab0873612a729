# The Windows release zip: kest_anm-VERSION-win32.zip (i686) or -win64.zip
# (x86_64) in the build folder, made by the target release_zip (./dev
# release collects them in dist/). One folder inside, holding the DLL and the
# documents, with fixed file times so that the same build gives the same zip.
if(NOT WIN32)
  return()
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(kest_release_platform win32)
else()
  set(kest_release_platform win64)
endif()
set(KEST_RELEASE_NAME "kest_anm-${PROJECT_VERSION}-${kest_release_platform}")
set(KEST_RELEASE_ZIP "${CMAKE_BINARY_DIR}/${KEST_RELEASE_NAME}.zip")
set(kest_release_stage "${CMAKE_BINARY_DIR}/release")
set(kest_release_documents
  "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/README.ja.md" "${PROJECT_SOURCE_DIR}/LICENSE"
  "${PROJECT_SOURCE_DIR}/CHANGELOG.md")

add_custom_command(OUTPUT "${KEST_RELEASE_ZIP}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${kest_release_stage}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${kest_release_stage}/${KEST_RELEASE_NAME}"
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kest_anm> ${kest_release_documents}
    "${kest_release_stage}/${KEST_RELEASE_NAME}"
  COMMAND ${CMAKE_COMMAND} -E chdir "${kest_release_stage}"
    ${CMAKE_COMMAND} -E tar cf "${KEST_RELEASE_ZIP}" --format=zip "--mtime=2000-01-01 00:00:00 UTC"
      "${KEST_RELEASE_NAME}"
  DEPENDS kest_anm ${kest_release_documents}
  COMMENT "Packing ${KEST_RELEASE_NAME}.zip")
add_custom_target(release_zip ALL DEPENDS "${KEST_RELEASE_ZIP}")
