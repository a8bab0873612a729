#include "binding/table_args.h"

#include <cstddef>

#include "binding/messages.h"
#include "binding/palette_storage.h"
#include "kest/color.h"

namespace kest {
namespace {

struct StorageBox {
  void* block;
};

int CollectStorageBox(lua_State* L) {
  auto* box = static_cast<StorageBox*>(lua_touserdata(L, 1));
  ReleasePaletteStorage(box->block);
  box->block = nullptr;
  return 0;
}

// Pushes an empty box whose __gc frees whatever block it is later given. The
// metatable is made per call, so the module keeps nothing in the Lua state
// between calls.
StorageBox* PushStorageBox(lua_State* L) {
  auto* box = static_cast<StorageBox*>(lua_newuserdata(L, sizeof(StorageBox)));  // [box]
  box->block = nullptr;
  lua_createtable(L, 0, 1);                   // [box, mt]
  lua_pushcclosure(L, CollectStorageBox, 0);  // [box, mt, gc]
  lua_setfield(L, -2, "__gc");                // [box, mt]
  lua_setmetatable(L, -2);                    // [box]
  return box;
}

}  // namespace

luaA_TableArgs::luaA_TableArgs(lua_State* L) {
  constexpr int kTable = 2;
  if (lua_type(L, kTable) != LUA_TTABLE) luaL_typerror(L, kTable, "table");

  const std::size_t length = lua_objlen(L, kTable);
  if (length == 0) return;
  // A table this long cannot exist in memory; refuse it like a failed allocation.
  if (length > 0x7FFFFFFFu) luaL_error(L, "%s", messages::kPaletteAllocationFailed);

  StorageBox* box = PushStorageBox(L);  // [box]
  box_index_ = lua_gettop(L);
  box->block = AllocatePaletteStorage(length * sizeof(PaletteEntry));
  if (box->block == nullptr) luaL_error(L, "%s", messages::kPaletteAllocationFailed);

  entries = static_cast<PaletteEntry*>(box->block);
  count = static_cast<int32_t>(length);
  for (int32_t i = 0; i < count; ++i) {
    lua_pushinteger(L, i + 1);  // [box, i+1]
    lua_gettable(L, kTable);    // [box, value]
    const int64_t color = TruncateToInt64(lua_tonumber(L, -1));
    entries[i] = EntryOf(static_cast<uint64_t>(color));
    lua_settop(L, -2);  // [box]
  }
}

void luaA_TableArgs::Release(lua_State* L) {
  if (box_index_ == 0) return;
  auto* box = static_cast<StorageBox*>(lua_touserdata(L, box_index_));
  ReleasePaletteStorage(box->block);
  box->block = nullptr;
  lua_remove(L, box_index_);
  box_index_ = 0;
  entries = nullptr;
  count = 0;
}

}  // namespace kest
