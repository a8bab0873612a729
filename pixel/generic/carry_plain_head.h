// The plain carry chain over a frame's first pixels, for the loops that walk
// the rest a group at a time (the choice tables): pixels[k - 1] down to
// pixels[0], each taking the carry of the pixel after it, the first of them
// the carry of pixels[k], whose entry `choice` and value as read `next_own`
// are given. Included inside the anonymous namespace of each
// instruction-set file.
#pragma once

#include <algorithm>
#include <cstdint>

#include "kest/pixel.h"
#include "pixel/generic/whole_pixels.h"
#include "pixel/reduce_reference.h"

namespace kest {
namespace {

inline void CarryPlainHead(PaletteView palette, Pixel* pixels, int32_t k, int32_t choice, uint32_t next_own) {
  const auto clamp = [](int value) { return std::min(std::max(value, 0), 255); };
  for (int32_t i = k - 1; i >= 0; --i) {
    const uint32_t own = LoadPixel(pixels + i);
    const PaletteEntry& before = palette.entries[choice];
    const int carry_red = static_cast<int>(next_own >> 16 & 0xFF) - before.red;
    const int carry_green = static_cast<int>(next_own >> 8 & 0xFF) - before.green;
    const int carry_blue = static_cast<int>(next_own & 0xFF) - before.blue;
    choice = NearestEntry(palette, clamp(static_cast<int>(own >> 16 & 0xFF) + carry_red),
                          clamp(static_cast<int>(own >> 8 & 0xFF) + carry_green),
                          clamp(static_cast<int>(own & 0xFF) + carry_blue));
    PutEntry(pixels + i, palette.entries[choice]);
    next_own = own;
  }
}

}  // namespace
}  // namespace kest
