# Install rules: the module into the Lua C module folder, where require()
# finds it, and the documents. Nothing else is installed: the fault-injection
# build, the test modules and the static pixel-loop library are for this
# tree's tests, and a host must never pick one of them up.
include(GNUInstallDirs)

# The default is the folder the system's Lua 5.1 searches (pkg-config's
# INSTALL_CMOD, absolute, so it holds whatever the install prefix). Without
# pkg-config it is Lua's own layout under the prefix. A relative value is
# taken under the prefix, as usual for install folders.
set(kest_cmod_default "${CMAKE_INSTALL_LIBDIR}/lua/5.1")
if(PkgConfig_FOUND)
  foreach(package IN ITEMS lua5.1 lua-5.1)
    pkg_get_variable(kest_pkg_cmod ${package} INSTALL_CMOD)
    if(kest_pkg_cmod)
      set(kest_cmod_default "${kest_pkg_cmod}")
      break()
    endif()
  endforeach()
endif()
# STRING, not PATH: CMake would make a relative value given with -D absolute
# against the current folder.
set(KEST_INSTALL_CMOD "${kest_cmod_default}" CACHE STRING
  "Folder the module is installed into (Lua's C module folder; relative: under the install prefix)")

install(TARGETS kest_anm
  LIBRARY DESTINATION "${KEST_INSTALL_CMOD}")
install(FILES LICENSE README.md CHANGELOG.md DESTINATION "${CMAKE_INSTALL_DOCDIR}")
