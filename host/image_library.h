// The `image` library for scripts. An image is a full userdata whose block
// is exactly width * height pixels of 4 bytes in the module's layout (byte 0
// blue, 1 green, 2 red, 3 alpha; rows top to bottom, no gap), so a script
// hands it to kest.anm as it is. Its width and height live in the userdata's
// environment table, outside the block.
#pragma once

#include <lua.hpp>

namespace kest::host {

// Makes the library the global `image` and the value of require("image").
// Raises only when Lua runs out of memory.
void OpenImageLibrary(lua_State* L);

}  // namespace kest::host
