// Reads the palette table (argument 2) into packed 3-byte entries.
#pragma once

#include <cstdint>
#include <lua.hpp>
#include <type_traits>

#include "kest/pixel.h"

namespace kest {

// The palette of one call. A Lua error may end the call at any API call
// after construction: under PUC Lua that is a longjmp that skips C++
// destructors, so this object has none that matters. The heap block is owned
// by a small userdata box on the Lua stack whose __gc frees it; the collector
// reclaims it after an error, and Release() frees it at once on the way out
// of a call that succeeds. While the call runs, the box sits on the stack,
// so a collection started from an __index metamethod cannot free the block.
class luaA_TableArgs {
 public:
  // Reads stack index 2. Raises the standard argument error for a non-table,
  // or the module's allocation message when the heap has no room. When the
  // palette has entries, leaves the storage box on top of the stack.
  explicit luaA_TableArgs(lua_State* L);

  luaA_TableArgs(const luaA_TableArgs&) = delete;
  luaA_TableArgs& operator=(const luaA_TableArgs&) = delete;

  // Frees the storage now and drops the box from the stack; the caller's
  // stack is then as it was before construction.
  void Release(lua_State* L);

  PaletteView View() const { return PaletteView{entries, count}; }

  PaletteEntry* entries = nullptr;
  int32_t count = 0;

 private:
  int box_index_ = 0;  // stack slot of the storage box, 0 while there is none
};

static_assert(std::is_trivially_destructible_v<luaA_TableArgs>,
              "nothing may need destroying when a Lua error skips the frame");

}  // namespace kest
