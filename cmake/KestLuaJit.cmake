# LuaJIT's development files (Debian: libluajit-5.1-dev), looked for once:
# kest-host built on LuaJIT (kest-host-luajit beside the tests, or kest-host
# itself with KEST_HOST_LUAJIT) and the tests, which run everything in both
# runtimes, need them; the module, kest_image and the PUC Lua kest-host do
# not. PkgConfig::LUAJIT is the library when LUAJIT_FOUND.
# KEST_LUAJIT_PKG is the pkg-config name to ask for; a name that does not
# exist configures as a machine without LuaJIT would (the tests do so).
set(KEST_LUAJIT_PKG luajit CACHE STRING "pkg-config name of LuaJIT's development files")
set(LUAJIT_FOUND FALSE)
if(PkgConfig_FOUND)
  pkg_check_modules(LUAJIT QUIET IMPORTED_TARGET GLOBAL ${KEST_LUAJIT_PKG})
endif()
