// Whole-pixel access for the vector loops: a pixel read as one 32-bit word
// (the colour in the low 24 bits, byte 3 on top) and written back whole with
// byte 3 as it was read. Included inside the anonymous namespace of each
// instruction-set file, so every copy is compiled with that file's flags and
// the linker has nothing to merge across instruction sets.
#pragma once

#include <cstdint>
#include <cstring>

#include "kest/pixel.h"

namespace kest {
namespace {

inline uint32_t LoadPixel(const Pixel* pixel) {
  uint32_t value;
  std::memcpy(&value, pixel, sizeof value);
  return value;
}

// An entry as a pixel's low 24 bits.
inline uint32_t ColorOf(const PaletteEntry& e) {
  return static_cast<uint32_t>(e.blue) | static_cast<uint32_t>(e.green) << 8 |
         static_cast<uint32_t>(e.red) << 16;
}

// The whole pixel: `color` (low 24 bits) with byte 3 of `own`, the value the
// pixel was read with, so byte 3 is written back unchanged.
inline void PutWholePixel(Pixel* pixel, uint32_t color, uint32_t own) {
  const uint32_t out = (color & 0xFFFFFFu) | (own & 0xFF000000u);
  std::memcpy(pixel, &out, sizeof out);
}

}  // namespace
}  // namespace kest
