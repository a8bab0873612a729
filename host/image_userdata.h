// The image userdata and the argument helpers the image library's functions
// share. An image is a full userdata whose block is exactly width * height
// pixels of 4 bytes in the module's layout; its width and height live in
// the userdata's environment table, outside the block.
//
// Every function here may raise a Lua error, which PUC Lua delivers by
// longjmp: callers hold only trivially destructible locals across them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <lua.hpp>

#include "imageio/image_outcome.h"

namespace kest::host {

// The registry name of the images' metatable, also the type that argument
// errors name ("image expected").
inline constexpr const char* kImageType = "image";

struct ImageView {
  uint8_t* bytes;
  uint32_t width;
  uint32_t height;
  std::size_t PixelCount() const { return std::size_t{width} * height; }
  uint8_t* PixelAt(uint32_t x, uint32_t y) const { return bytes + 4 * (std::size_t{y} * width + x); }
};

ImageView CheckImage(lua_State* L, int index);

// Pushes a new image of width x height with its block uninitialised, or
// raises "OPERATION: PATH: W x H pixels are too large for memory" (without
// "PATH: " when path is empty).
ImageView PushImage(lua_State* L, const char* operation, const char* path, uint32_t width, uint32_t height);

// A whole number in [low, high] at `index`, or an argument error naming it.
uint32_t CheckWhole(lua_State* L, int index, const char* name, double low, double high);

// A colour number (0xRRGGBB, higher bits ignored) at `index`.
uint32_t CheckColour(lua_State* L, int index);

// An alpha from 0 to 255 at `index`, 255 when absent.
uint8_t OptAlpha(lua_State* L, int index);

inline void Fill(uint8_t* pixel, uint32_t colour, uint8_t alpha) {
  pixel[0] = static_cast<uint8_t>(colour);
  pixel[1] = static_cast<uint8_t>(colour >> 8);
  pixel[2] = static_cast<uint8_t>(colour >> 16);
  pixel[3] = alpha;
}

inline uint32_t ColourOf(const uint8_t* pixel) {
  return uint32_t{pixel[2]} << 16 | uint32_t{pixel[1]} << 8 | pixel[0];
}

// Raises "OPERATION: PATH: cause" for a failed file operation.
int RaiseFileError(lua_State* L, const char* operation, const char* path,
                   const imageio::ImageOutcome& outcome);

}  // namespace kest::host
