#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/image_functions.h"
#include "host/image_userdata.h"

namespace kest::host {
namespace {

// A paste position: any whole number a 32-bit int holds, so that an image
// can start left of or above the target.
int64_t CheckPosition(lua_State* L, int index, const char* name) {
  const double value = luaL_checknumber(L, index);
  if (!(value >= -2147483647.0 && value <= 2147483647.0) || value != std::floor(value)) {
    lua_pushfstring(L, "%s must be a whole number, got %f", name, value);
    luaL_argerror(L, index, lua_tostring(L, -1));
  }
  return static_cast<int64_t>(value);
}

// Luminance with the weights of ITU-R BT.601 (0.299, 0.587, 0.114) in
// 256ths, rounded: the weights add up to 256, so white stays 255 and black 0.
uint8_t Luminance(const uint8_t* pixel) {
  return static_cast<uint8_t>((77 * pixel[2] + 150 * pixel[1] + 29 * pixel[0] + 128) >> 8);
}

}  // namespace

int CropImage(lua_State* L) {
  const ImageView image = CheckImage(L, 1);
  const uint32_t x = CheckWhole(L, 2, "x", 0, image.width - 1.0);
  const uint32_t y = CheckWhole(L, 3, "y", 0, image.height - 1.0);
  const uint32_t width = CheckWhole(L, 4, "width", 1, static_cast<double>(image.width - x));
  const uint32_t height = CheckWhole(L, 5, "height", 1, static_cast<double>(image.height - y));
  const ImageView crop = PushImage(L, "image:crop", "", width, height);
  for (uint32_t row = 0; row < height; ++row) {
    std::memcpy(crop.PixelAt(0, row), image.PixelAt(x, y + row), 4 * std::size_t{width});
  }
  return 1;
}

int PasteImage(lua_State* L) {
  const ImageView target = CheckImage(L, 1);
  const ImageView source = CheckImage(L, 2);
  const int64_t x = CheckPosition(L, 3, "x"), y = CheckPosition(L, 4, "y");
  // The part of the source that lands inside the target.
  const int64_t left = std::max<int64_t>(0, -x), top = std::max<int64_t>(0, -y);
  const int64_t right = std::min<int64_t>(source.width, int64_t{target.width} - x);
  const int64_t bottom = std::min<int64_t>(source.height, int64_t{target.height} - y);
  if (left < right && top < bottom) {
    const std::size_t row_bytes = 4 * static_cast<std::size_t>(right - left);
    // An image pasted into itself overlaps its own rows: copying them in
    // the direction of the move reads each row before it is overwritten,
    // and memmove does the same within a row.
    const bool bottom_first = source.bytes == target.bytes && y > 0;
    for (int64_t k = 0; k < bottom - top; ++k) {
      const int64_t row = bottom_first ? bottom - 1 - k : top + k;
      std::memmove(target.PixelAt(static_cast<uint32_t>(left + x), static_cast<uint32_t>(row + y)),
                   source.PixelAt(static_cast<uint32_t>(left), static_cast<uint32_t>(row)), row_bytes);
    }
  }
  lua_settop(L, 1);
  return 1;
}

int GreyImage(lua_State* L) {
  const ImageView image = CheckImage(L, 1);
  const ImageView grey = PushImage(L, "image.grey", "", image.width, image.height);
  const std::size_t count = image.PixelCount();
  for (std::size_t k = 0; k < count; ++k) {
    const uint8_t* from = image.bytes + 4 * k;
    uint8_t* to = grey.bytes + 4 * k;
    const uint8_t level = Luminance(from);
    to[0] = to[1] = to[2] = level;
    to[3] = from[3];
  }
  return 1;
}

}  // namespace kest::host
