// kest.anm.ColorEmboss(colour1, colour2, buffer, map, width, height)
//   -> the value on top after the three topmost arguments are dropped
//      (buffer, for a call with six arguments)
#pragma once

#include <lua.hpp>

namespace kest {

int ColorEmboss(lua_State* L);

}  // namespace kest
