// kest.anm.ReduceColor(mode, palette, buffer, width, height)
//   -> buffer, width, height (the three topmost arguments)
#pragma once

#include <lua.hpp>

namespace kest {

int ReduceColor(lua_State* L);

}  // namespace kest
