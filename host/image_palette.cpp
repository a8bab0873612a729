#include "host/image_functions.h"
#include "host/image_userdata.h"
#include "host/palette_picker.h"

namespace kest::host {

int PickPalette(lua_State* L) {
  const ImageView image = CheckImage(L, 1);
  const int wanted = static_cast<int>(CheckWhole(L, 2, "n", 1, kMaxPickedColours));
  // Lua's memory, taken before the picker runs: nothing of C++ is alive
  // when this raises, and the picker's own memory is gone when it returns.
  uint32_t* colours = static_cast<uint32_t*>(lua_newuserdata(L, sizeof(uint32_t) * wanted));
  const PickedPalette picked = PickColours(image.bytes, image.PixelCount(), wanted, colours);
  if (picked.out_of_memory) {
    return luaL_error(L, "image.palette: not enough memory to pick colours for %d x %d pixels",
                      static_cast<int>(image.width), static_cast<int>(image.height));
  }
  lua_createtable(L, picked.count, 0);
  for (int i = 0; i < picked.count; ++i) {
    lua_pushinteger(L, static_cast<lua_Integer>(colours[i]));
    lua_rawseti(L, -2, i + 1);
  }
  return 1;
}

}  // namespace kest::host
