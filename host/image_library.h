// The `image` library for scripts: PNG and JPEG files, images that are
// pixel buffers for the kest_anm module (see image_userdata.h), and the
// helpers of batch work (folder listings, crops, greys, palettes). kest-host
// opens it into every script; kest_image.so is the same library as a Lua
// module, for lua5.1 and luajit.
#pragma once

#include <lua.hpp>

namespace kest::host {

// Makes the library the global `image` and package.loaded.image, and pushes
// it. Raises only when Lua runs out of memory.
void PushImageLibrary(lua_State* L);

// PushImageLibrary for kest-host: also the value of require("kest_image"),
// so that a script written for the module runs in the host unchanged.
// Leaves the stack as it was.
void OpenImageLibrary(lua_State* L);

}  // namespace kest::host
