# cmake -DVERSION=x.y.z -DSOURCE_DIR=... -P check_version.cmake: the version
# set in project() is the one the rockspec and the changelog carry, so a
# release bump cannot miss one of them.
cmake_policy(VERSION 3.16)
file(GLOB rockspecs RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.rockspec")
string(REPLACE "." "\\." version_re "${VERSION}")
if(NOT rockspecs MATCHES "^kest_anm-${version_re}-([0-9]+)\\.rockspec$")
  message(FATAL_ERROR "expected one rockspec kest_anm-${VERSION}-N.rockspec, found [${rockspecs}]")
endif()
set(revision ${CMAKE_MATCH_1})

# Lines compared without their indent and trailing comma.
file(STRINGS "${SOURCE_DIR}/${rockspecs}" lines)
list(TRANSFORM lines STRIP)
list(TRANSFORM lines REPLACE ",$" "")
foreach(line IN ITEMS
    "package = \"kest_anm\""
    "version = \"${VERSION}-${revision}\""
    "tag = \"v${VERSION}\"")
  if(NOT line IN_LIST lines)
    message(FATAL_ERROR "${rockspecs} lacks the line: ${line}")
  endif()
endforeach()

# The newest entry comes first.
file(STRINGS "${SOURCE_DIR}/CHANGELOG.md" headings REGEX "^## ")
list(GET headings 0 newest)
if(NOT newest MATCHES "^## ${version_re}( |$)")
  message(FATAL_ERROR "CHANGELOG.md's newest entry is \"${newest}\", expected ${VERSION}")
endif()
message(STATUS "version ${VERSION}: rockspec ${rockspecs}, changelog \"${newest}\"")
