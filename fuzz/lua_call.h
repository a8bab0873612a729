// Turning a CallPlan into Lua values, and what the harness learns while it
// does so. BuildCall and SetUpState run under lua_cpcall, so that a Lua
// error inside them (even memory running out) unwinds no C++ frame with a
// destructor; the calling frame holds only the plain structs below.
#pragma once

#include <cstdint>
#include <lua.hpp>
#include <type_traits>

#include "fuzz/call_plan.h"
#include "kest/color.h"
#include "kest/pixel.h"

namespace kest::fuzz {

// Registry slot of the harness's own table; integer keys, so that reading
// it back allocates nothing and cannot raise.
inline constexpr int kHolderKey = 0x6B657374;
// Keys in the holder table.
inline constexpr int kCallValuesKey = 1;       // the current call's values (below)
inline constexpr int kReduceColorKey = 20;     // kest.anm.ReduceColor as require left it
inline constexpr int kColorEmbossKey = 21;     // kest.anm.ColorEmboss
inline constexpr int kIndexFactoryKey = 10;    // function(values, collect) -> __index
inline constexpr int kRaiseFactoryKey = 11;    // function(token) -> __index that raises it
inline constexpr int kReenterFactoryKey = 12;  // function(values, new_buffer, reduce) -> __index
// Keys in the call values table: the function at 0, the arguments at 1..n,
// the token an __index raises at -1, the full userdata of region r at -2 - r.
inline constexpr int kFunctionSlot = 0;
inline constexpr int kTokenSlot = -1;

struct Region {
  uint8_t* base = nullptr;
  uint32_t size = 0;
  bool full = false;  // a Lua full userdata; else a malloc'd block the harness frees
};

// What the built call will meet, as the documented contract reads it.
struct BuiltCall {
  int32_t count = 0;  // width x height modulo 2^32, signed
  bool carry = false;
  ColorNumber first = 0;
  ColorNumber second = 0;
  Region regions[2];
  int region_count = 0;
  // The addresses passed at the buffer positions (null: no buffer there),
  // and for a full userdata its size.
  uint8_t* pointers[2] = {};
  bool pointer_is_full[2] = {};
  uint32_t full_size[2] = {};
  // The palette: whether it is a table, its length as lua_objlen gives it,
  // whether reading it meets an __index that raises, and the entries the
  // reader must produce.
  bool palette_is_table = false;
  int palette_length = 0;
  bool palette_raises = false;
  PaletteEntry palette[kMaxPalette] = {};
};

static_assert(std::is_trivially_destructible_v<BuiltCall>, "filled under lua_cpcall");

struct BuildContext {
  const CallPlan* plan;
  BuiltCall* built;
};

struct SetUpContext {
  uint8_t registration;  // what the global `kest` holds before require
};

// lua_cpcall targets: the argument is a light userdata to the context.
int SetUpState(lua_State* L);
int BuildCall(lua_State* L);
int CollectGarbage(lua_State* L);

// Frees the host-memory regions of a built call.
void ReleaseRegions(BuiltCall& built);

}  // namespace kest::fuzz
