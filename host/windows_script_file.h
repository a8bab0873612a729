// The script named on kest-host.exe's command line, loaded as luaL_loadfile
// loads it (a first line starting with '#' skipped, a precompiled chunk read
// in binary mode, the same messages), but opened by the image library's
// rule for names (imageio/file_system.h): a script whose name the ANSI code
// page cannot hold, which the command line then gives in UTF-8, still runs.
#pragma once

#include <lua.hpp>

namespace kest::host {

int LoadScriptFile(lua_State* L, const char* name);

}  // namespace kest::host
