// Pieces of the vector reduction kernels that use no vector instructions:
// whole-pixel access, the carry step and the carry chains run side by side.
// Included by the SSE4.1 and the AVX2 files. Everything is internal to each
// including file (anonymous namespace), so every copy is compiled with its
// file's flags and the linker has nothing to merge across instruction sets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kest/pixel.h"

namespace kest {
// Internal to each including file; `inline` only keeps unused ones quiet.
namespace {

inline uint32_t LoadPixel(const Pixel* pixel) {
  uint32_t value;
  std::memcpy(&value, pixel, sizeof value);
  return value;
}

inline void PutEntry(Pixel* pixel, const PaletteEntry& entry) {
  pixel->blue = entry.blue;
  pixel->green = entry.green;
  pixel->red = entry.red;
}

inline uint32_t ColorOf(const PaletteEntry& e) {
  return static_cast<uint32_t>(e.blue) | static_cast<uint32_t>(e.green) << 8 |
         static_cast<uint32_t>(e.red) << 16;
}

// Whole pixel: the entry's colour with byte 3 as it was.
inline void WriteEntry(Pixel* pixel, const PaletteEntry& e, uint32_t own) {
  const uint32_t out = ColorOf(e) | (own & 0xFF000000u);
  std::memcpy(pixel, &out, sizeof out);
}

inline int Clamp(int value) { return std::min(std::max(value, 0), 255); }

struct Carry {
  int red;
  int green;
  int blue;
};

// One pixel of the carry chain: `own` (its colour as it was) searched with
// `carry` added; `carry` becomes what it passes on.
template <typename Find>
__attribute__((always_inline)) inline const PaletteEntry& CarryStep(Find& find, const PaletteEntry* entries,
                                                                    uint32_t own, Carry* carry) {
  const int red = static_cast<int>(own >> 16 & 0xFF);
  const int green = static_cast<int>(own >> 8 & 0xFF);
  const int blue = static_cast<int>(own & 0xFF);
  const PaletteEntry& e =
      entries[find(Clamp(red + carry->red), Clamp(green + carry->green), Clamp(blue + carry->blue))];
  carry->red = red - e.red;
  carry->green = green - e.green;
  carry->blue = blue - e.blue;
  return e;
}

// Carry mode in windows of kChains segments of kSegment pixels whose chains
// run side by side, so that their searches overlap. Only the first segment
// of a window knows its incoming carry; the others start with none and are
// then walked again, in order, from the carry their upper neighbour really
// passes on, until a pixel gets the colour it already has: from there on the
// carries, and so the colours, are the same. (On photos that happens within
// some tens of pixels.) `saved` holds the window's pixels as they were.
constexpr int kChains = 4;
constexpr int32_t kSegment = 2048;

template <typename Find>
void CarryInSegments(PaletteView palette, Find find, uint32_t* saved, Pixel* pixels, int32_t count) {
  const PaletteEntry* entries = palette.entries;
  Carry carry{0, 0, 0};
  int32_t top = count;  // pixels top .. count - 1 are done
  while (top >= kChains * kSegment) {
    const int32_t low = top - kChains * kSegment;
    std::memcpy(saved, pixels + low, sizeof(uint32_t) * kChains * kSegment);
    // Segment s is saved[(kChains - 1 - s) * kSegment ...], walked from its top.
    Carry chains[kChains] = {carry};
    for (int32_t t = 0; t < kSegment; ++t) {
      for (int s = 0; s < kChains; ++s) {
        const int32_t at = (kChains - s) * kSegment - 1 - t;
        WriteEntry(pixels + low + at, CarryStep(find, entries, saved[at], &chains[s]), saved[at]);
      }
    }
    for (int s = 1; s < kChains; ++s) {
      Carry fixed = chains[s - 1];
      const int32_t segment_top = (kChains - s) * kSegment - 1;
      int32_t at = segment_top;
      for (; at > segment_top - kSegment; --at) {
        const PaletteEntry& e = CarryStep(find, entries, saved[at], &fixed);
        Pixel* pixel = pixels + low + at;
        if (pixel->red == e.red && pixel->green == e.green && pixel->blue == e.blue) break;
        WriteEntry(pixel, e, saved[at]);
      }
      if (at == segment_top - kSegment) chains[s] = fixed;  // walked to the end: its carry out is the new one
    }
    carry = chains[kChains - 1];
    top = low;
  }
  for (int32_t k = top - 1; k >= 0; --k) {
    const uint32_t own = LoadPixel(pixels + k);
    WriteEntry(pixels + k, CarryStep(find, entries, own, &carry), own);
  }
}

}  // namespace
}  // namespace kest
