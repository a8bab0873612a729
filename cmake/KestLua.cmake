# Finds the Lua 5.1 headers (and, for KEST_LINK_LUA, the library) and makes
# the interface target kest::lua_headers. LUA_INCDIR, the name LuaRocks gives
# the headers of the Lua it installs for (PUC Lua's or LuaJIT's), wins over
# pkg-config, so a rock is built against the runtime it is meant for.
set(LUA_INCDIR "" CACHE PATH "Folder of the Lua 5.1 headers (lua.hpp); empty: found with pkg-config")
# LuaRocks' name for the folder of the Lua library, searched first when
# KEST_LINK_LUA links one (Windows, where pkg-config is rarely at hand).
set(LUA_LIBDIR "" CACHE PATH "Folder of the Lua 5.1 library, for KEST_LINK_LUA; empty: looked for")
# A cross build asks no pkg-config: the build machine's would describe its
# own Lua (a Linux liblua and its module folder), not the target's.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig QUIET)
endif()
if(PkgConfig_FOUND)
  pkg_check_modules(LUA51 QUIET lua5.1)
  if(NOT LUA51_FOUND)
    pkg_check_modules(LUA51 QUIET lua-5.1)
  endif()
endif()

if(LUA_INCDIR)
  # That folder and no other: headers found elsewhere could be another Lua's.
  if(NOT EXISTS "${LUA_INCDIR}/lua.hpp")
    message(FATAL_ERROR "LUA_INCDIR is ${LUA_INCDIR}, which holds no lua.hpp")
  endif()
  set(kest_lua_include_dir "${LUA_INCDIR}")
else()
  find_path(KEST_LUA_INCLUDE_DIR lua.hpp
    HINTS ${LUA51_INCLUDE_DIRS}
    PATH_SUFFIXES lua5.1 lua51 lua-5.1)
  if(NOT KEST_LUA_INCLUDE_DIR)
    message(FATAL_ERROR "Lua 5.1 headers not found (Debian: apt-get install liblua5.1-0-dev)")
  endif()
  set(kest_lua_include_dir "${KEST_LUA_INCLUDE_DIR}")
endif()

add_library(kest_lua_headers INTERFACE)
add_library(kest::lua_headers ALIAS kest_lua_headers)
target_include_directories(kest_lua_headers INTERFACE "${kest_lua_include_dir}")

if(KEST_LINK_LUA)
  if(LUA_LIBDIR)
    # That folder as given, also in a cross build, whose searches are
    # otherwise kept inside the target's root.
    find_library(KEST_LUA_LIBRARY NAMES lua5.1 lua51 lua-5.1
      PATHS "${LUA_LIBDIR}" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    # No import library: GCC's linker also takes lua51.dll itself, which is
    # often all a Windows Lua folder holds.
    if(NOT KEST_LUA_LIBRARY AND WIN32 AND EXISTS "${LUA_LIBDIR}/lua51.dll")
      set(KEST_LUA_LIBRARY "${LUA_LIBDIR}/lua51.dll" CACHE FILEPATH "The Lua 5.1 library" FORCE)
    endif()
  else()
    find_library(KEST_LUA_LIBRARY NAMES lua5.1 lua51 lua-5.1 HINTS ${LUA51_LIBRARY_DIRS})
  endif()
  if(NOT KEST_LUA_LIBRARY)
    message(FATAL_ERROR "KEST_LINK_LUA is on but no Lua 5.1 library was found")
  endif()
endif()
