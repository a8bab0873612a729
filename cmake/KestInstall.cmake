# Install rules: the modules (kest_anm, and kest_image when it is built) into
# a Lua C module folder, where require() finds them, kest-host when it is
# built, and the documents (cmake/KestDocuments.cmake).
# Nothing else is installed: the fault-injection build, the test modules and
# the static libraries are for this tree's tests, and a host must never pick
# one of them up.
include(GNUInstallDirs)

# KEST_INSTALL_CMOD names the folder (relative: under the install prefix).
# Left empty, the folder is decided when installing, from the prefix of that
# moment: the system Lua's own folder (pkg-config's INSTALL_CMOD for lua5.1)
# when installing into the configured prefix and that folder lies inside it,
# as for a distribution package built with the prefix /usr; otherwise
# PREFIX/lib/lua/5.1, Lua's own layout, so that `cmake --install --prefix P`
# puts everything under P.
# STRING, not PATH: CMake would make a relative value given with -D absolute
# against the current folder.
set(KEST_INSTALL_CMOD "" CACHE STRING
  "Folder the modules are installed into (relative: under the install prefix); empty: decided at install time")

set(kest_system_cmod "")
if(PkgConfig_FOUND)
  foreach(package IN ITEMS lua5.1 lua-5.1)
    pkg_get_variable(kest_pkg_cmod ${package} INSTALL_CMOD)
    if(kest_pkg_cmod)
      set(kest_system_cmod "${kest_pkg_cmod}")
      break()
    endif()
  endforeach()
endif()
string(REGEX REPLACE "/+$" "" kest_configured_prefix "${CMAKE_INSTALL_PREFIX}")
set(kest_system_cmod_inside FALSE)
if(kest_system_cmod)
  string(FIND "${kest_system_cmod}/" "${kest_configured_prefix}/" kest_at)
  if(kest_at EQUAL 0)
    set(kest_system_cmod_inside TRUE)
  endif()
endif()

set(kest_installed_modules kest_anm)
if(TARGET kest_image)
  list(APPEND kest_installed_modules kest_image)
endif()

# Where an install into the configured prefix puts the modules, absolute:
# for the install tests.
if(IS_ABSOLUTE "${KEST_INSTALL_CMOD}")
  set(KEST_CONFIGURED_CMOD_DIR "${KEST_INSTALL_CMOD}")
elseif(KEST_INSTALL_CMOD)
  set(KEST_CONFIGURED_CMOD_DIR "${kest_configured_prefix}/${KEST_INSTALL_CMOD}")
elseif(kest_system_cmod_inside)
  set(KEST_CONFIGURED_CMOD_DIR "${kest_system_cmod}")
else()
  set(KEST_CONFIGURED_CMOD_DIR "${kest_configured_prefix}/lib/lua/5.1")
endif()

if(KEST_INSTALL_CMOD)
  install(TARGETS ${kest_installed_modules} LIBRARY DESTINATION "${KEST_INSTALL_CMOD}")
else()
  set(kest_module_files "")
  foreach(target IN LISTS kest_installed_modules)
    list(APPEND kest_module_files "\"$<TARGET_FILE:${target}>\"")
  endforeach()
  list(JOIN kest_module_files " " kest_module_files)
  # CMAKE_INSTALL_PREFIX, escaped, is the prefix of the install run
  # (--prefix included); file(INSTALL) adds DESTDIR as install(TARGETS) does.
  set(kest_choose_folder "set(kest_cmod \"\${kest_prefix}/lib/lua/5.1\")")
  if(kest_system_cmod_inside)
    set(kest_choose_folder "if(kest_prefix STREQUAL \"${kest_configured_prefix}\")
      set(kest_cmod \"${kest_system_cmod}\")
    else()
      ${kest_choose_folder}
    endif()")
  endif()
  install(CODE "
    string(REGEX REPLACE \"/+\$\" \"\" kest_prefix \"\${CMAKE_INSTALL_PREFIX}\")
    ${kest_choose_folder}
    file(INSTALL DESTINATION \"\${kest_cmod}\" TYPE MODULE FILES ${kest_module_files})
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(kest_file IN ITEMS ${kest_module_files})
        get_filename_component(kest_name \"\${kest_file}\" NAME)
        execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${kest_cmod}/\${kest_name}\")
      endforeach()
    endif()
  ")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/KestDocuments.cmake)
kest_document_files(kest_installed_documents "${PROJECT_SOURCE_DIR}")
foreach(document IN LISTS kest_installed_documents)
  get_filename_component(folder "${document}" DIRECTORY)
  install(FILES "${PROJECT_SOURCE_DIR}/${document}" DESTINATION "${CMAKE_INSTALL_DOCDIR}/${folder}")
endforeach()

# kest-host into the programs' folder. It finds the installed module from
# there (host/module_search.h), through the module folder configured here,
# written relative to the programs' folder so that a staged or relocated
# install still finds its own.
if(TARGET kest-host)
  if(IS_ABSOLUTE "${KEST_INSTALL_CMOD}")
    set(kest_host_cmod "${KEST_INSTALL_CMOD}")
  else()
    file(RELATIVE_PATH kest_host_cmod "${CMAKE_INSTALL_FULL_BINDIR}" "${KEST_CONFIGURED_CMOD_DIR}")
  endif()
  foreach(host IN ITEMS kest-host kest-host-puc kest-host-luajit)
    if(TARGET ${host})
      target_compile_definitions(${host} PRIVATE KEST_INSTALLED_MODULE_DIR="${kest_host_cmod}")
    endif()
  endforeach()
  install(TARGETS kest-host RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()
