/*
 * Stores an image as a full userdata holding nothing but pixels, four bytes each, with width and
 * height at 1 and 2 of its environment table. PushImage writes that layout and CheckImage reads it
 * back once the metatable matches. The argument checks raise Lua errors instead of returning a
 * failure, so callers use their results directly.
 */
#include "host/image_userdata.h"

#include <cmath>

#include "imageio/image_file.h"
#include "kest/color.h"

namespace kest::host {
namespace {

int NewBlock(lua_State* L) {
  lua_newuserdata(L, static_cast<std::size_t>(lua_tonumber(L, 1)));
  return 1;
}

}  // namespace

// The view does not keep the userdata alive: its bytes stay valid only while Lua can still reach
// the image.
ImageView CheckImage(lua_State* L, int index) {
  uint8_t* bytes = static_cast<uint8_t*>(luaL_checkudata(L, index, kImageType));
  lua_getfenv(L, index);
  lua_rawgeti(L, -1, 1);
  lua_rawgeti(L, -2, 2);
  const ImageView view{bytes, static_cast<uint32_t>(lua_tointeger(L, -2)),
                       static_cast<uint32_t>(lua_tointeger(L, -1))};
  lua_pop(L, 3);
  return view;
}

// The block is taken in a protected call, so that a lack of memory is
// reported with the image's size and the name of the operation rather than a
// bare "not enough memory".
ImageView PushImage(lua_State* L, const char* operation, const char* path, uint32_t width, uint32_t height) {
  // The 4.0 makes the product a double: 65536 x 65536 gives 17179869184 bytes, where 32-bit
  // arithmetic would wrap to 0.
  const double bytes = 4.0 * width * height;
  lua_pushcfunction(L, NewBlock);
  lua_pushnumber(L, bytes);
  if (lua_pcall(L, 1, 1, 0) != 0) {
    luaL_error(L, "%s: %s%s%d x %d pixels are too large for memory", operation, path, *path ? ": " : "",
               static_cast<int>(width), static_cast<int>(height));
  }
  uint8_t* block = static_cast<uint8_t*>(lua_touserdata(L, -1));
  lua_createtable(L, 2, 0);
  lua_pushinteger(L, static_cast<lua_Integer>(width));
  lua_rawseti(L, -2, 1);
  lua_pushinteger(L, static_cast<lua_Integer>(height));
  lua_rawseti(L, -2, 2);
  lua_setfenv(L, -2);
  // The metatable comes last, so a block passes CheckImage only once its size is stored.
  luaL_getmetatable(L, kImageType);
  lua_setmetatable(L, -2);
  return ImageView{block, width, height};
}

uint32_t CheckWhole(lua_State* L, int index, const char* name, double low, double high) {
  const double value = luaL_checknumber(L, index);
  // Written as a negated range test so that NaN, which fails every comparison, is refused too.
  if (!(value >= low && value <= high) || value != std::floor(value)) {
    lua_pushfstring(L, "%s must be a whole number from %d to %d, got %f", name, static_cast<int>(low),
                    static_cast<int>(high), value);
    luaL_argerror(L, index, lua_tostring(L, -1));
  }
  return static_cast<uint32_t>(value);
}

uint32_t CheckColour(lua_State* L, int index) {
  // Only the low 24 bits count: 0x1FF0000 becomes 0xFF0000.
  return static_cast<uint32_t>(TruncateToInt64(luaL_checknumber(L, index))) & 0xFFFFFFu;
}

uint8_t OptAlpha(lua_State* L, int index) {
  return lua_isnoneornil(L, index) ? 255 : static_cast<uint8_t>(CheckWhole(L, index, "alpha", 0, 255));
}

int RaiseFileError(lua_State* L, const char* operation, const char* path,
                   const imageio::ImageOutcome& outcome) {
  char cause[200];
  imageio::DescribeFault(outcome, cause, sizeof cause);
  return luaL_error(L, "%s: %s: %s", operation, path, cause);
}

}  // namespace kest::host
