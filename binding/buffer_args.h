// Reading pixel-buffer arguments: the address, and for a full userdata a
// check that its block can hold the pixels the call will touch.
#pragma once

#include <cstdint>
#include <lua.hpp>

#include "kest/pixel.h"

namespace kest {

// The buffer address of the userdata (full or light) at `index`, or null when
// the value there is no userdata or a light userdata holding null.
inline Pixel* PixelBufferAt(lua_State* L, int index) { return static_cast<Pixel*>(lua_touserdata(L, index)); }

// False when the value at `index` is a full userdata whose block is smaller
// than `count` pixels. A light userdata cannot be measured and is trusted.
bool BufferHolds(lua_State* L, int index, int32_t count);

// Raises "<routine> : 引数<index>のバッファが小さすぎます（…）。" for the full
// userdata at `index`. Like luaL_error it does not return; the int result
// lets a Lua C function write `return RaiseBufferTooSmall(...)`.
int RaiseBufferTooSmall(lua_State* L, int index, int32_t count, const char* routine);

}  // namespace kest
