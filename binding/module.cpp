#include "binding/module.h"

#include "binding/color_emboss.h"
#include "binding/reduce_color.h"

namespace kest {
namespace {

struct NamedFunction {
  const char* name;
  lua_CFunction function;
};

constexpr NamedFunction anmFunctions[] = {
    {"ColorEmboss", ColorEmboss},
    {"ReduceColor", ReduceColor},
    {nullptr, nullptr},
};

// Pushes field `name` of the table at `owner`, replacing any non-table value
// there by a new table stored under that name. Leaves the table on top.
void PushTableField(lua_State* L, int owner, const char* name) {
  lua_getfield(L, owner, name);
  if (lua_type(L, -1) == LUA_TTABLE) return;
  lua_settop(L, -2);
  lua_createtable(L, 0, 0);
  lua_pushvalue(L, -1);
  lua_setfield(L, owner, name);
}

}  // namespace

void RegisterAnm(lua_State* L) {
  PushTableField(L, LUA_GLOBALSINDEX, "kest");  // [kest]
  const int family = lua_gettop(L);
  PushTableField(L, family, "anm");  // [kest, anm]
  for (const NamedFunction* entry = anmFunctions; entry->name != nullptr && entry->function != nullptr;
       ++entry) {
    lua_pushcclosure(L, entry->function, 0);  // [kest, anm, function]
    lua_setfield(L, -2, entry->name);         // [kest, anm]
  }
}

}  // namespace kest

KEST_EXPORT int luaopen_kest_anm(lua_State* L) {
  kest::RegisterAnm(L);
  return 1;
}
