// The module loaded into a Lua 5.1 state as a host loads it, and the calls
// a script makes, for the benchmarks that go through Lua.
#pragma once

#include <cstdint>
#include <lua.hpp>

#include "bench/operations.h"

namespace kest::bench {

// One state for the whole run, with the built module required; left for the
// end of the process to free.
lua_State* ModuleState();

// Leaves on the stack a function of no arguments that makes the call with
// the given frame and map, passed as light userdata, the palette as a table.
void PushScriptCall(lua_State* L, const Operation& operation, uint8_t* frame, const uint8_t* map, int width,
                    int height);

}  // namespace kest::bench
