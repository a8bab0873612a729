#include "fuzz/lua_call.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "binding/module.h"

namespace kest::fuzz {
namespace {

// The metamethods, written in Lua as a script would write them.
constexpr char kFactories[] =
    "local index = function(values, collect)\n"
    "  if collect then\n"
    "    return function(t, k) collectgarbage() collectgarbage() return values[k] end\n"
    "  end\n"
    "  return function(t, k) return values[k] end\n"
    "end\n"
    "local raise = function(token) return function() error(token, 0) end end\n"
    "local reenter = function(values, new_buffer, reduce)\n"
    "  return function(t, k) reduce(k % 2, { 0x123456, k }, new_buffer(), 2, 1) return values[k] end\n"
    "end\n"
    "return index, raise, reenter\n";

constexpr const char* kRegistrations[] = {
    "",
    "kest = 5",
    "kest = { anm = 'x' }",
    "kest = { other = 1, anm = { keep = 2, ReduceColor = 3 } }",
};

int NoOp(lua_State*) { return 0; }

// A two-pixel full userdata for the calls a re-entering __index makes.
int NewScratchBuffer(lua_State* L) {
  std::memset(lua_newuserdata(L, 8), 0x5A, 8);
  return 1;
}

void PushValue(lua_State* L, const Value& value) {
  switch (value.kind) {
    case ValueKind::kNil:
      lua_pushnil(L);
      break;
    case ValueKind::kInteger:
      lua_pushinteger(L, static_cast<lua_Integer>(value.integer));
      break;
    case ValueKind::kNumber:
      lua_pushnumber(L, value.number);
      break;
    case ValueKind::kString:
      lua_pushstring(L, value.text);
      break;
    case ValueKind::kBoolean:
      lua_pushboolean(L, static_cast<int>(value.integer));
      break;
    case ValueKind::kTable:
      lua_createtable(L, 0, 0);
      break;
    case ValueKind::kFunction:
      lua_pushcfunction(L, NoOp);
      break;
    case ValueKind::kSmallUserdata:
      std::memset(lua_newuserdata(L, 4), 0, 4);
      break;
    case ValueKind::kNullLight:
      lua_pushlightuserdata(L, nullptr);
      break;
  }
}

// The low 24 bits of the palette number the value at the top stands for:
// lua_tonumber's reading, truncated toward zero, 0 for NaN and for numbers
// outside the 64-bit range. Worked out in floating point (fmod is exact),
// so it shares no step with the module's integer conversion.
uint32_t ExpectedColour(lua_State* L) {
  const double number = lua_tonumber(L, -1);
  if (std::isnan(number) || number >= 9223372036854775808.0 || number < -9223372036854775808.0) return 0;
  double low = std::fmod(std::trunc(number), 16777216.0);
  if (low < 0) low += 16777216.0;
  return static_cast<uint32_t>(low);
}

// Pushes the palette table and fills in what reading it must give.
void PushPalette(lua_State* L, int call_values, const PaletteShape& palette, BuiltCall& built) {
  if (!palette.is_table) {
    PushValue(L, palette.other);  // an empty table when it is one: no entries
    built.palette_is_table = lua_type(L, -1) == LUA_TTABLE;
    return;
  }
  built.palette_is_table = true;
  lua_createtable(L, palette.length, 0);  // [t]
  const int table = lua_gettop(L);
  for (int i = 0; i < palette.length; ++i) {
    if (palette.hole[i]) continue;
    PushValue(L, palette.entries[i]);
    lua_rawseti(L, table, i + 1);
  }
  lua_createtable(L, palette.length, 0);  // [t, values]: what __index answers
  const int values = lua_gettop(L);
  for (int i = 0; i < palette.length; ++i) {
    if (!palette.hole[i]) continue;
    PushValue(L, palette.index_values[i]);
    lua_rawseti(L, values, i + 1);
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, kHolderKey);  // [t, values, holder]
  const int holder = lua_gettop(L);
  if (palette.index != IndexKind::kNone) {
    lua_createtable(L, 0, 1);  // [t, values, holder, mt]
    switch (palette.index) {
      case IndexKind::kFunction:
      case IndexKind::kCollectFunction:
        lua_rawgeti(L, holder, kIndexFactoryKey);
        lua_pushvalue(L, values);
        lua_pushboolean(L, palette.index == IndexKind::kCollectFunction);
        lua_call(L, 2, 1);
        break;
      case IndexKind::kTable:
        lua_pushvalue(L, values);
        break;
      case IndexKind::kReenter:
        lua_rawgeti(L, holder, kReenterFactoryKey);
        lua_pushvalue(L, values);
        lua_pushcfunction(L, NewScratchBuffer);
        lua_rawgeti(L, holder, kReduceColorKey);
        lua_call(L, 3, 1);
        break;
      case IndexKind::kRaiseTable:
      case IndexKind::kRaiseString:
        if (palette.index == IndexKind::kRaiseTable) {
          lua_createtable(L, 0, 0);
        } else {
          lua_pushliteral(L, "fuzz: raised by __index");
        }
        lua_pushvalue(L, -1);
        lua_rawseti(L, call_values, kTokenSlot);
        lua_rawgeti(L, holder, kRaiseFactoryKey);
        lua_insert(L, -2);
        lua_call(L, 1, 1);
        break;
      case IndexKind::kNone:
        break;
    }
    lua_setfield(L, -2, "__index");  // [t, values, holder, mt]
    lua_setmetatable(L, table);      // [t, values, holder]
  }

  // lua_objlen is the length the reader takes; nothing in the metamethods
  // changes the table, so reading it here gives the same answer.
  built.palette_length = static_cast<int>(lua_objlen(L, table));
  for (int i = 0; i < built.palette_length; ++i) {
    lua_rawgeti(L, table, i + 1);
    if (lua_isnil(L, -1)) {
      lua_settop(L, -2);
      if (palette.index == IndexKind::kRaiseTable || palette.index == IndexKind::kRaiseString) {
        built.palette_raises = true;
      }
      if (palette.index == IndexKind::kNone) {
        lua_pushnil(L);
      } else {
        lua_rawgeti(L, values, i + 1);
      }
    }
    built.palette[i] = EntryOf(ExpectedColour(L));
    lua_settop(L, -2);
  }
  lua_settop(L, table);  // [t]
}

lua_Integer IntegerAt(lua_State* L, int call_values, int position, int argument_count) {
  if (position >= argument_count) return 0;  // lua_tointeger of a missing argument
  lua_rawgeti(L, call_values, position + 1);
  const lua_Integer value = lua_tointeger(L, -1);
  lua_settop(L, -2);
  return value;
}

int32_t CountOf(lua_Integer width, lua_Integer height) {
  const uint32_t product = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  return static_cast<int32_t>(product);
}

// The size of a region: exactly what its pointers need, larger (the rest
// are guard bytes), or, when only the module's measured full userdata
// reaches it, one byte short or smaller still. A region that a light
// userdata points into always holds what the pointer needs: that size is
// the caller's promise, not something the module can check.
uint32_t RegionSize(const RegionSpec& region, int32_t count, bool has_full, uint32_t light_need,
                    uint32_t max_offset) {
  if (count <= 0) return max_offset + region.extra % 17;
  const uint32_t pixel_bytes = static_cast<uint32_t>(count) * 4;
  const uint32_t base = std::max(light_need, pixel_bytes);
  const bool measured_only = has_full && light_need == 0;
  switch (region.size) {
    case SizeMode::kExact:
      return base;
    case SizeMode::kLarger:
      return base + 1 + region.extra % 32;
    case SizeMode::kOneShort:
      return measured_only ? pixel_bytes - 1 : base;
    case SizeMode::kTiny:
      return measured_only ? region.extra % pixel_bytes : base;
  }
  return base;
}

void Fill(const CallPlan& plan, int region_index, Region& region) {
  uint32_t state = plan.fill_seed + 0x9E3779B9u * static_cast<uint32_t>(region_index + 1);
  for (uint32_t i = 0; i < region.size; ++i) {
    if (plan.pattern_length > 0) {
      region.base[i] = plan.pattern[i % static_cast<uint32_t>(plan.pattern_length)];
    } else {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      region.base[i] = static_cast<uint8_t>(state >> 24);
    }
  }
}

// Makes the regions and pushes the buffer arguments into `call_values`.
void BuildBuffers(lua_State* L, int call_values, const CallPlan& plan, BuiltCall& built) {
  BufferSpec buffers[2] = {plan.buffers[0], plan.buffers[1]};
  RegionSpec regions[2] = {plan.regions[0], plan.regions[1]};
  built.region_count = RegionCount(plan);
  const int buffer_count = plan.function == Function::kReduceColor ? 1 : 2;
  // Light userdata are trusted to be large enough, so a count this large
  // gets only full userdata, which cannot hold it and must be refused.
  if (built.count > kMaxPixels) {
    for (BufferSpec& buffer : buffers) {
      buffer.as_full = true;
      buffer.offset = 0;
    }
    for (RegionSpec& region : regions) {
      region.full = true;
      region.size = SizeMode::kTiny;
    }
  }

  for (int r = 0; r < built.region_count; ++r) {
    bool has_full = false;
    uint32_t light_need = 0;
    uint32_t max_offset = 0;
    for (int b = 0; b < buffer_count; ++b) {
      if (!buffers[b].present || buffers[b].region != r) continue;
      if (regions[r].full && buffers[b].as_full) {
        buffers[b].offset = 0;
        has_full = true;
      } else {
        buffers[b].as_full = false;
        light_need =
            std::max(light_need, buffers[b].offset + 4 * static_cast<uint32_t>(std::max(built.count, 0)));
      }
      max_offset = std::max(max_offset, buffers[b].offset);
    }
    Region& region = built.regions[r];
    region.full = regions[r].full;
    region.size = built.count > kMaxPixels
                      ? regions[r].extra % 64
                      : RegionSize(regions[r], built.count, has_full, light_need, max_offset);
    if (region.full) {
      region.base = static_cast<uint8_t*>(lua_newuserdata(L, region.size));
      lua_rawseti(L, call_values, -2 - r);
    } else {
      // Exactly the size, so that AddressSanitizer's redzone starts where
      // the block ends.
      region.base = static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(region.size, 1)));
      if (region.base == nullptr) std::abort();
    }
    Fill(plan, r, region);
  }

  for (int b = 0; b < buffer_count; ++b) {
    const int position = BufferPosition(plan.function, b);
    if (position >= plan.argument_count) continue;
    if (b == 1 && plan.layout == Layout::kSame) {
      lua_rawgeti(L, call_values, BufferPosition(plan.function, 0) + 1);
    } else if (!buffers[b].present) {
      PushValue(L, buffers[b].other);
    } else if (buffers[b].as_full) {
      lua_rawgeti(L, call_values, -2 - buffers[b].region);
    } else {
      lua_pushlightuserdata(L, built.regions[buffers[b].region].base + buffers[b].offset);
    }
    built.pointers[b] = static_cast<uint8_t*>(lua_touserdata(L, -1));
    built.pointer_is_full[b] = lua_type(L, -1) == LUA_TUSERDATA;
    if (built.pointer_is_full[b]) built.full_size[b] = static_cast<uint32_t>(lua_objlen(L, -1));
    lua_rawseti(L, call_values, position + 1);
  }
}

}  // namespace

int SetUpState(lua_State* L) {
  const auto* context = static_cast<const SetUpContext*>(lua_touserdata(L, 1));
  luaL_openlibs(L);
  lua_createtable(L, 0, 0);
  const int holder = lua_gettop(L);
  lua_pushvalue(L, holder);
  lua_rawseti(L, LUA_REGISTRYINDEX, kHolderKey);

  if (luaL_loadstring(L, kFactories) != 0) lua_error(L);
  lua_call(L, 0, 3);
  lua_rawseti(L, holder, kReenterFactoryKey);
  lua_rawseti(L, holder, kRaiseFactoryKey);
  lua_rawseti(L, holder, kIndexFactoryKey);

  // Loaded the way a script loads it, through require and package.preload.
  if (luaL_dostring(L, kRegistrations[context->registration % 4]) != 0) lua_error(L);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  lua_pushcfunction(L, luaopen_kest_anm);
  lua_setfield(L, -2, "kest_anm");
  if (luaL_dostring(L, "require('kest_anm')") != 0) lua_error(L);
  lua_getglobal(L, "kest");
  lua_getfield(L, -1, "anm");
  lua_getfield(L, -1, "ReduceColor");
  lua_rawseti(L, holder, kReduceColorKey);
  lua_getfield(L, -1, "ColorEmboss");
  lua_rawseti(L, holder, kColorEmbossKey);
  return 0;
}

int BuildCall(lua_State* L) {
  const auto* context = static_cast<const BuildContext*>(lua_touserdata(L, 1));
  const CallPlan& plan = *context->plan;
  BuiltCall& built = *context->built;

  lua_rawgeti(L, LUA_REGISTRYINDEX, kHolderKey);  // [holder]
  const int holder = lua_gettop(L);
  lua_createtable(L, plan.argument_count, 4);  // [holder, values]
  const int call_values = lua_gettop(L);
  lua_pushvalue(L, call_values);
  lua_rawseti(L, holder, kCallValuesKey);
  lua_rawgeti(L, holder, plan.function == Function::kReduceColor ? kReduceColorKey : kColorEmbossKey);
  lua_rawseti(L, call_values, kFunctionSlot);

  for (int position = 0; position < plan.argument_count; ++position) {
    if (position == BufferPosition(plan.function, 0) || position == BufferPosition(plan.function, 1))
      continue;
    if (position == PalettePosition(plan.function)) {
      PushPalette(L, call_values, plan.palette, built);
    } else {
      PushValue(L, plan.values[position]);
    }
    lua_rawseti(L, call_values, position + 1);
  }

  const int size_position = plan.function == Function::kReduceColor ? 3 : 4;
  built.count = CountOf(IntegerAt(L, call_values, size_position, plan.argument_count),
                        IntegerAt(L, call_values, size_position + 1, plan.argument_count));
  built.carry = IntegerAt(L, call_values, 0, plan.argument_count) == 1;
  built.first = static_cast<ColorNumber>(IntegerAt(L, call_values, 0, plan.argument_count));
  built.second = static_cast<ColorNumber>(IntegerAt(L, call_values, 1, plan.argument_count));
  BuildBuffers(L, call_values, plan, built);
  return 0;
}

int CollectGarbage(lua_State* L) {
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}

void ReleaseRegions(BuiltCall& built) {
  for (Region& region : built.regions) {
    if (!region.full) std::free(region.base);
    region.base = nullptr;
  }
}

}  // namespace kest::fuzz
