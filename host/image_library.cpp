#include "host/image_library.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "imageio/png_file.h"
#include "kest/color.h"

// Every function here may raise a Lua error, which PUC Lua delivers by
// longjmp: only trivially destructible locals, and errors raised after
// libpng has let go of its file (the imageio calls return before any raise).
namespace kest::host {
namespace {

constexpr const char* kImageType = "image";

struct ImageView {
  uint8_t* bytes;
  uint32_t width;
  uint32_t height;
};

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

int NewBlock(lua_State* L) {
  lua_newuserdata(L, static_cast<std::size_t>(lua_tonumber(L, 1)));
  return 1;
}

// Pushes an image of width x height with its block uninitialised. The block
// is taken in a protected call, so that a lack of memory is reported with
// the image's size and the name of the operation rather than a bare "not
// enough memory".
uint8_t* PushImage(lua_State* L, const char* operation, const char* path, uint32_t width, uint32_t height) {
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
  luaL_getmetatable(L, kImageType);
  lua_setmetatable(L, -2);
  return block;
}

// A whole number in [low, high] at `index`, or an argument error naming it.
uint32_t CheckWhole(lua_State* L, int index, const char* name, double low, double high) {
  const double value = luaL_checknumber(L, index);
  if (!(value >= low && value <= high) || value != std::floor(value)) {
    lua_pushfstring(L, "%s must be a whole number from %d to %d, got %f", name, static_cast<int>(low),
                    static_cast<int>(high), value);
    luaL_argerror(L, index, lua_tostring(L, -1));
  }
  return static_cast<uint32_t>(value);
}

uint32_t ColourAt(lua_State* L, int index) {
  return static_cast<uint32_t>(TruncateToInt64(luaL_checknumber(L, index))) & 0xFFFFFFu;
}

uint8_t AlphaAt(lua_State* L, int index) {
  return lua_isnoneornil(L, index) ? 255 : static_cast<uint8_t>(CheckWhole(L, index, "alpha", 0, 255));
}

void Fill(uint8_t* pixel, uint32_t colour, uint8_t alpha) {
  pixel[0] = BlueOf(colour);
  pixel[1] = GreenOf(colour);
  pixel[2] = RedOf(colour);
  pixel[3] = alpha;
}

// The pixel at arguments 2 and 3 of a method call.
uint8_t* PixelAt(lua_State* L, const ImageView& image) {
  const uint32_t x = CheckWhole(L, 2, "x", 0, static_cast<double>(image.width) - 1);
  const uint32_t y = CheckWhole(L, 3, "y", 0, static_cast<double>(image.height) - 1);
  return image.bytes + 4 * (std::size_t{y} * image.width + x);
}

int RaiseFileError(lua_State* L, const char* operation, const char* path,
                   const imageio::PngOutcome& outcome) {
  char cause[160];
  imageio::DescribeFault(outcome, cause, sizeof cause);
  return luaL_error(L, "%s: %s: %s", operation, path, cause);
}

int Load(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  imageio::PngSize size;
  imageio::PngOutcome outcome = imageio::ReadPngSize(path, &size);
  if (outcome.fault != imageio::PngFault::kNone) return RaiseFileError(L, "image.load", path, outcome);
  uint8_t* block = PushImage(L, "image.load", path, size.width, size.height);
  outcome = imageio::ReadPngPixels(path, size, block);
  if (outcome.fault != imageio::PngFault::kNone) return RaiseFileError(L, "image.load", path, outcome);
  return 1;
}

int New(lua_State* L) {
  const double limit = static_cast<double>(imageio::kMaxPixels);
  const uint32_t width = CheckWhole(L, 1, "width", 1, limit);
  const uint32_t height = CheckWhole(L, 2, "height", 1, limit);
  if (static_cast<double>(width) * height > limit) {
    return luaL_error(L, "image.new: %d x %d pixels are more than the limit of %d", static_cast<int>(width),
                      static_cast<int>(height), static_cast<int>(imageio::kMaxPixels));
  }
  const uint32_t colour = lua_isnoneornil(L, 3) ? 0 : ColourAt(L, 3);
  const uint8_t alpha = AlphaAt(L, 4);
  uint8_t* block = PushImage(L, "image.new", "", width, height);
  const std::size_t count = std::size_t{width} * height;
  for (std::size_t k = 0; k < count; ++k) Fill(block + 4 * k, colour, alpha);
  return 1;
}

int Save(lua_State* L) {
  const ImageView image = CheckImage(L, 1);
  const char* path = luaL_checkstring(L, 2);
  const imageio::PngOutcome outcome =
      imageio::WritePngAtomically(path, imageio::PngSize{image.width, image.height}, image.bytes);
  if (outcome.fault != imageio::PngFault::kNone) return RaiseFileError(L, "image:save", path, outcome);
  lua_settop(L, 1);
  return 1;
}

int Get(lua_State* L) {
  const uint8_t* pixel = PixelAt(L, CheckImage(L, 1));
  lua_pushinteger(L, (lua_Integer{pixel[2]} << 16) | (lua_Integer{pixel[1]} << 8) | pixel[0]);
  lua_pushinteger(L, pixel[3]);
  return 2;
}

int Set(lua_State* L) {
  uint8_t* pixel = PixelAt(L, CheckImage(L, 1));
  Fill(pixel, ColourAt(L, 4), AlphaAt(L, 5));
  return 0;
}

int Clone(lua_State* L) {
  const ImageView image = CheckImage(L, 1);
  uint8_t* block = PushImage(L, "image:clone", "", image.width, image.height);
  std::memcpy(block, image.bytes, 4 * std::size_t{image.width} * image.height);
  return 1;
}

// img.width, img.height, then the methods (upvalue 1).
int Index(lua_State* L) {
  const ImageView image = CheckImage(L, 1);
  const char* key = lua_tostring(L, 2);
  if (key != nullptr && std::strcmp(key, "width") == 0) {
    lua_pushinteger(L, image.width);
  } else if (key != nullptr && std::strcmp(key, "height") == 0) {
    lua_pushinteger(L, image.height);
  } else {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
  }
  return 1;
}

int ToString(lua_State* L) {
  const ImageView image = CheckImage(L, 1);
  lua_pushfstring(L, "image %d x %d", static_cast<int>(image.width), static_cast<int>(image.height));
  return 1;
}

const luaL_Reg kMethods[] = {
    {"save", Save}, {"get", Get}, {"set", Set}, {"clone", Clone}, {nullptr, nullptr}};
const luaL_Reg kFunctions[] = {{"load", Load}, {"new", New}, {nullptr, nullptr}};

}  // namespace

void OpenImageLibrary(lua_State* L) {
  luaL_newmetatable(L, kImageType);
  lua_newtable(L);
  luaL_register(L, nullptr, kMethods);
  lua_pushcclosure(L, Index, 1);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, ToString);
  lua_setfield(L, -2, "__tostring");
  lua_pop(L, 1);

  luaL_register(L, "image", kFunctions);  // the global and package.loaded.image
  lua_pushnumber(L, static_cast<lua_Number>(imageio::kMaxPixels));
  lua_setfield(L, -2, "max_pixels");
  lua_pop(L, 1);
}

}  // namespace kest::host
