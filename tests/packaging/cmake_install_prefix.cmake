# cmake -D... -P cmake_install_prefix.cmake: a build of the modules alone
# (tests off, as a user installs it), configured for the prefix /usr with no
# KEST_INSTALL_CMOD, then installed twice:
#   with `cmake --install --prefix P` into a fresh folder: everything lands
#     under P, the modules in P/lib/lua/5.1, and nothing else is there;
#   into the configured prefix, staged under DESTDIR: the modules go to the
#     system Lua's folder (SYSTEM_CMOD) when it lies under /usr, else to
#     /usr/lib/lua/5.1.
# VARIANT "without_libpng" hides libpng from the configure step: the build
# still makes kest_anm, alone, and installs it the same way.
#   SOURCE_DIR   the source tree
#   WORK_DIR     emptied, then holds the build, the prefix and the DESTDIR
#   GENERATOR    the CMake generator to build with
#   SYSTEM_CMOD  pkg-config's INSTALL_CMOD for lua5.1, or empty
# and what check_installed.cmake needs.
cmake_policy(VERSION 3.16)
include("${CMAKE_CURRENT_LIST_DIR}/check_installed.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
set(build "${WORK_DIR}/build")
set(prefix "${WORK_DIR}/prefix")
set(stage "${WORK_DIR}/stage")
set(configure_args -DCMAKE_BUILD_TYPE=Release -DKEST_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr)
if(VARIANT STREQUAL "without_libpng")
  list(APPEND configure_args -DCMAKE_DISABLE_FIND_PACKAGE_PNG=TRUE)
endif()
# Configured from inside WORK_DIR, so that a relative folder wrongly made
# absolute against the current folder would show up outside the prefix.
file(MAKE_DIRECTORY "${WORK_DIR}")
foreach(step IN ITEMS configure build install stage)
  unset(ENV{DESTDIR})
  if(step STREQUAL "configure")
    set(command "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -G "${GENERATOR}" ${configure_args})
  elseif(step STREQUAL "build")
    set(command "${CMAKE_COMMAND}" --build "${build}")
  elseif(step STREQUAL "install")
    set(command "${CMAKE_COMMAND}" --install "${build}" --prefix "${prefix}")
  else()
    file(COPY_FILE "${build}/install_manifest.txt" "${WORK_DIR}/prefix_manifest.txt")
    set(ENV{DESTDIR} "${stage}")
    set(command "${CMAKE_COMMAND}" --install "${build}")
  endif()
  execute_process(COMMAND ${command} WORKING_DIRECTORY "${WORK_DIR}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${step} failed:\n${output}")
  endif()
endforeach()
unset(ENV{DESTDIR})

kest_installed_documents(docs share/doc/kest_anm)
set(modules kest_anm.so)
set(programs "")
if(NOT VARIANT STREQUAL "without_libpng")
  list(APPEND modules kest_image.so)
  # With libpng and libjpeg found, kest-host comes too, the tests off.
  list(APPEND programs bin/kest-host)
endif()

# --prefix: all under it.
set(expected ${docs} ${programs})
foreach(module IN LISTS modules)
  list(APPEND expected lib/lua/5.1/${module})
endforeach()
kest_check_only_files("${prefix}" ${expected})
kest_check_manifest("${WORK_DIR}/prefix_manifest.txt" "${prefix}")
kest_check_module("${prefix}/lib/lua/5.1/kest_anm.so" "${prefix}/lib/lua/5.1/?.so")
if("kest_image.so" IN_LIST modules)
  kest_check_image_module("${prefix}/lib/lua/5.1/kest_image.so" "${prefix}/lib/lua/5.1/?.so" "${WORK_DIR}/files")
endif()
if(programs)
  kest_check_host("${prefix}/bin/kest-host" "${prefix}/lib/lua/5.1/kest_anm.so")
endif()

# The configured prefix, staged: the system folder where it lies under /usr.
if(SYSTEM_CMOD MATCHES "^/usr/")
  string(REGEX REPLACE "^/" "" cmod "${SYSTEM_CMOD}")
else()
  set(cmod usr/lib/lua/5.1)
endif()
set(expected "")
foreach(doc IN LISTS docs)
  list(APPEND expected usr/${doc})
endforeach()
foreach(module IN LISTS modules)
  list(APPEND expected ${cmod}/${module})
endforeach()
foreach(program IN LISTS programs)
  list(APPEND expected usr/${program})
endforeach()
kest_check_only_files("${stage}" ${expected})
# The staged host finds the staged module: the folder it was configured
# with, relative to its own.
if(programs)
  kest_check_host("${stage}/usr/bin/kest-host" "${stage}/${cmod}/kest_anm.so")
endif()
