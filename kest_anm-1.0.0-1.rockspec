-- The LuaRocks package. It builds with the project's own CMake files, so a
-- rock and a CMake install are one build: the same compiler flags, the same
-- per-file instruction-set flags of the fast pixel loops, the same export map,
-- and no Lua library linked on Linux and macOS (the host provides Lua).
-- The version here and in the file name follows project() in CMakeLists.txt.
rockspec_format = "3.0"
package = "kest_anm"
version = "1.0.0-1"

source = {
  -- Replace with the repository's public address when it is published.
  url = "git+https://example.invalid/kest_anm.git",
  tag = "v1.0.0",
}

description = {
  summary = "Palette reduction and colour embossing of host pixel buffers, for Lua 5.1 and LuaJIT",
  detailed = [[
kest_anm adds kest.anm.ReduceColor (repaint each pixel with the nearest palette
colour, optionally carrying each pixel's error to the next) and
kest.anm.ColorEmboss (tint toward two colours under a weight map) to scripts
that run inside image and video editors. One binary loads in PUC Lua 5.1 and
LuaJIT hosts. Where libpng and libjpeg are installed, the rock also holds
kest_image, a module that loads, makes and saves PNG and JPEG images as
pixel buffers, so that scripts can use kest_anm in plain lua5.1 and luajit.
]],
  license = "MIT",
}

dependencies = {
  "lua >= 5.1, < 5.2",
}

build = {
  type = "cmake",
  variables = {
    CMAKE_BUILD_TYPE = "Release",
    -- LuaRocks' compiler flags come first; the Release flags (-O2) follow
    -- them, so the module is built at the level the CMake build uses.
    CMAKE_C_FLAGS = "$(CFLAGS)",
    CMAKE_CXX_FLAGS = "$(CFLAGS)",
    -- LIBFLAG is left out on purpose: CMake links a MODULE library in that
    -- mode already (-shared; -bundle on macOS) and adds the export map.
    -- The headers of the Lua LuaRocks installs for: PUC Lua's or LuaJIT's.
    LUA_INCDIR = "$(LUA_INCDIR)",
    -- Where Windows, which links lua51 (KEST_LINK_LUA), finds it; unused elsewhere.
    LUA_LIBDIR = "$(LUA_LIBDIR)",
    -- Into the rock's own folder; LuaRocks then deploys lib/ to the tree's
    -- C module folder (kest_image.so beside kest_anm.so when it is built).
    CMAKE_INSTALL_PREFIX = "$(PREFIX)",
    KEST_INSTALL_CMOD = "$(LIBDIR)",
    -- The rock's doc/ folder, where LuaRocks keeps the same documents.
    CMAKE_INSTALL_DOCDIR = "$(PREFIX)/doc",
    -- A user's machine needs neither the test tools nor libpng; without
    -- libpng or libjpeg the rock holds kest_anm alone.
    KEST_BUILD_TESTS = "OFF",
    -- The rock holds the Lua modules; kest-host is installed with CMake.
    KEST_BUILD_HOST = "OFF",
  },
}
