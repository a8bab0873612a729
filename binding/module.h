// The module's door: the entry point that Lua's package loader calls and the
// routine that puts the functions into kest.anm.
#pragma once

#include <lua.hpp>

#include "binding/export.h"

namespace kest {

// Finds or creates the global table `kest` and its field `anm`, and stores the
// module's functions in `anm`. Leaves [kest, anm] on the stack.
void RegisterAnm(lua_State* L);

}  // namespace kest

KEST_EXPORT int luaopen_kest_anm(lua_State* L);
