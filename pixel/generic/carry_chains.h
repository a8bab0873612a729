// The carry mode's chains, written once for every instruction set: the carry
// step, the walk that mends a segment once its true incoming carry is known,
// side-by-side chains over segments, and the single chain, over the nearest
// search (and so the primitives it needs). Included
// inside the anonymous namespace of each instruction-set file, so each copy
// is compiled with that file's flags.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pixel/candidate_grid.h"
#include "pixel/generic/carry_runs.h"
#include "pixel/generic/nearest_search.h"
#include "pixel/generic/whole_pixels.h"
#include "pixel/kernel_limits.h"

namespace kest {
namespace {

inline int Clamp(int value) { return std::min(std::max(value, 0), 255); }

// One pixel of a chain: `own` (its colour as it was) searched with `carry`
// added; `carry` becomes what it passes on.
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

// A segment that was walked from a guessed incoming carry, walked again
// from the true one, `carry`: step t takes pixel pixel_at(t), whose colour
// as it was is own_at(t). Once a pixel comes out as it already is, the
// carries agree from there on, and so does the rest of the segment. Returns
// true when that happened; false when the walk reached the segment's end,
// and then `carry` is what the segment really passes on.
template <typename Find, typename OwnAt, typename PixelAt>
bool MendSegment(Find& find, const PaletteEntry* entries, int32_t length, OwnAt own_at, PixelAt pixel_at,
                 Carry* carry) {
  for (int32_t t = 0; t < length; ++t) {
    const uint32_t own = own_at(t);
    const PaletteEntry& e = CarryStep(find, entries, own, carry);
    Pixel* pixel = pixel_at(t);
    if (pixel->red == e.red && pixel->green == e.green && pixel->blue == e.blue) return true;
    PutWholePixel(pixel, ColorOf(e), own);
  }
  return false;
}

// The colour (0xRRGGBB) a pixel of a chain is given, for the walks by runs.
template <typename Find>
auto ColourStep(Find& find, const PaletteEntry* entries) {
  return
      [&find, entries](uint32_t own, Carry* carry) { return ColorOf(CarryStep(find, entries, own, carry)); };
}

// The last pixels of a walk from `top - 1` down to 0, one chain, run by run.
template <typename Find>
void CarryTail(Find& find, const PaletteEntry* entries, Pixel* pixels, int32_t top, Carry carry) {
  auto step = ColourStep(find, entries);
  WalkChainByRuns(step, pixels, top, 0, carry);
}

// Carry mode in windows of kChains segments of kSegment pixels whose chains
// run side by side, so that their searches overlap. Only the first segment
// of a window knows its incoming carry; the others start with none and are
// then mended in order from the carry their upper neighbour really passes
// on (on photos they agree within some tens of pixels). `saved` (at least
// kSavedPixels) holds the window's pixels as they were.
template <typename Find>
void CarryInSegments(Find find, const PaletteEntry* entries, uint32_t* saved, Pixel* pixels, int32_t count) {
  Carry carry{0, 0, 0};
  int32_t top = count;  // pixels top .. count - 1 are done
  auto step = ColourStep(find, entries);
  while (top >= kChains * kSegment) {
    const int32_t low = top - kChains * kSegment;
    if (RunsPay(pixels, top, kChains * kSegment)) {
      carry = WalkChainByRuns(step, pixels, top, low, carry);
      top = low;
      continue;
    }
    Pixel* window = pixels + low;
    std::memcpy(saved, window, sizeof(uint32_t) * kChains * kSegment);
    // Segment s covers window[(kChains - 1 - s) * kSegment ...], walked from
    // its top: its step t is at offset_of(s, t).
    const auto offset_of = [](int s, int32_t t) { return (kChains - s) * kSegment - 1 - t; };
    Carry chains[kChains] = {carry};
    for (int32_t t = 0; t < kSegment; ++t) {
      for (int s = 0; s < kChains; ++s) {
        const int32_t at = offset_of(s, t);
        PutWholePixel(window + at, ColorOf(CarryStep(find, entries, saved[at], &chains[s])), saved[at]);
      }
    }
    for (int s = 1; s < kChains; ++s) {
      Carry mended = chains[s - 1];
      const bool agreed = MendSegment(
          find, entries, kSegment, [&](int32_t t) { return saved[offset_of(s, t)]; },
          [&](int32_t t) { return window + offset_of(s, t); }, &mended);
      if (!agreed) chains[s] = mended;
    }
    carry = chains[kChains - 1];
    top = low;
  }
  CarryTail(find, entries, pixels, top, carry);
}

// Side-by-side chains searching the grid's cells, or every entry when the
// grid was made without cells.
inline void CarrySegments(CandidateGrid* grid, uint32_t* saved, Pixel* pixels, int32_t count) {
  const PaletteEntry* entries = grid->palette.entries;
  if (grid->cells != nullptr) {
    CarryInSegments([grid](int r, int g, int b) { return FindInGrid(grid, r, g, b); }, entries, saved, pixels,
                    count);
  } else {
    CarryInSegments([grid](int r, int g, int b) { return SearchWhole(grid, r, g, b); }, entries, saved,
                    pixels, count);
  }
}

// One chain, pixel after pixel, needing no scratch beyond the grid.
inline void CarryChain(CandidateGrid* grid, Pixel* pixels, int32_t count) {
  const PaletteEntry* entries = grid->palette.entries;
  if (grid->cells != nullptr) {
    auto find = [grid](int r, int g, int b) { return FindInGrid(grid, r, g, b); };
    CarryTail(find, entries, pixels, count, Carry{0, 0, 0});
  } else {
    auto find = [grid](int r, int g, int b) { return SearchWhole(grid, r, g, b); };
    CarryTail(find, entries, pixels, count, Carry{0, 0, 0});
  }
}

}  // namespace
}  // namespace kest
