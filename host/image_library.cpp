#include "host/image_library.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "host/image_functions.h"
#include "host/image_userdata.h"
#include "imageio/image_outcome.h"

namespace kest::host {
namespace {

int New(lua_State* L) {
  const double limit = static_cast<double>(imageio::kMaxPixels);
  const uint32_t width = CheckWhole(L, 1, "width", 1, limit);
  const uint32_t height = CheckWhole(L, 2, "height", 1, limit);
  if (static_cast<double>(width) * height > limit) {
    return luaL_error(L, "image.new: %d x %d pixels are more than the limit of %d", static_cast<int>(width),
                      static_cast<int>(height), static_cast<int>(imageio::kMaxPixels));
  }
  const uint32_t colour = lua_isnoneornil(L, 3) ? 0 : CheckColour(L, 3);
  const uint8_t alpha = OptAlpha(L, 4);
  const ImageView image = PushImage(L, "image.new", "", width, height);
  for (std::size_t k = 0; k < image.PixelCount(); ++k) Fill(image.bytes + 4 * k, colour, alpha);
  return 1;
}

// The pixel at arguments 2 and 3 of a method call.
uint8_t* PixelArgument(lua_State* L, const ImageView& image) {
  const uint32_t x = CheckWhole(L, 2, "x", 0, static_cast<double>(image.width) - 1);
  const uint32_t y = CheckWhole(L, 3, "y", 0, static_cast<double>(image.height) - 1);
  return image.PixelAt(x, y);
}

int Get(lua_State* L) {
  const uint8_t* pixel = PixelArgument(L, CheckImage(L, 1));
  lua_pushinteger(L, static_cast<lua_Integer>(ColourOf(pixel)));
  lua_pushinteger(L, pixel[3]);
  return 2;
}

int Set(lua_State* L) {
  uint8_t* pixel = PixelArgument(L, CheckImage(L, 1));
  const uint32_t colour = CheckColour(L, 4);
  Fill(pixel, colour, OptAlpha(L, 5));
  return 0;
}

int Clone(lua_State* L) {
  const ImageView image = CheckImage(L, 1);
  const ImageView copy = PushImage(L, "image:clone", "", image.width, image.height);
  std::memcpy(copy.bytes, image.bytes, 4 * image.PixelCount());
  return 1;
}

// A light userdata holding `address`, for pixels a script holds outside any
// userdata (LuaJIT FFI memory): the module takes light userdata, not cdata.
// Addresses are whole numbers below 2^48, where user-space memory lies on
// 64-bit systems and which a double holds exactly.
int Pointer(lua_State* L) {
  const double address = luaL_checknumber(L, 1);
  if (!(address >= 1 && address < 281474976710656.0) || address != std::floor(address)) {
    return luaL_argerror(L, 1, "an address must be a whole number from 1 to 2^48 - 1");
  }
  lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(address)));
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

const luaL_Reg kMethods[] = {{"save", SaveImage}, {"get", Get},          {"set", Set},      {"clone", Clone},
                             {"crop", CropImage}, {"paste", PasteImage}, {nullptr, nullptr}};
const luaL_Reg kFunctions[] = {{"load", LoadImage},      {"new", New},         {"grey", GreyImage},
                               {"palette", PickPalette}, {"pointer", Pointer}, {nullptr, nullptr}};

// Pushes t[field] for the global table `library`, or nil.
void PushLibraryFunction(lua_State* L, const char* library, const char* field) {
  lua_getglobal(L, library);
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, field);
    lua_remove(L, -2);
  } else {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
}

}  // namespace

void PushImageLibrary(lua_State* L) {
  // If the metatable exists, another copy of the library opened it first
  // (kest-host's own, say): its images work with these functions alike.
  luaL_newmetatable(L, kImageType);
  lua_newtable(L);
  luaL_register(L, nullptr, kMethods);
  lua_pushcclosure(L, Index, 1);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, ToString);
  lua_setfield(L, -2, "__tostring");
  lua_pop(L, 1);
  OpenFolderListing(L);

  luaL_register(L, "image", kFunctions);  // the global and package.loaded.image
  lua_pushnumber(L, static_cast<lua_Number>(imageio::kMaxPixels));
  lua_setfield(L, -2, "max_pixels");
  // image.list sorts and matches with the functions as they were when the
  // library was opened, whatever a script does to string and table later.
  PushLibraryFunction(L, "string", "find");
  PushLibraryFunction(L, "table", "sort");
  lua_pushcclosure(L, ListFolder, 2);
  lua_setfield(L, -2, "list");
}

void OpenImageLibrary(lua_State* L) {
  PushImageLibrary(L);  // [image]
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaded");  // [image, package, loaded]
  lua_pushvalue(L, -3);
  lua_setfield(L, -2, "kest_image");
  lua_pop(L, 3);
}

}  // namespace kest::host
