// The carry mode's chains, written once for every instruction set: the carry
// step, the walk that mends a segment once its true incoming carry is known,
// and side-by-side chains over segments, over the nearest
// search (and so the primitives it needs). Included
// inside the anonymous namespace of each instruction-set file, so each copy
// is compiled with that file's flags.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pixel/candidate_grid.h"
#include "pixel/generic/carry_runs.h"
#include "pixel/generic/carry_windows.h"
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

// The colour (0xRRGGBB) a pixel of a chain is given, for the walks by runs.
template <typename Find>
auto ColourStep(Find& find, const PaletteEntry* entries) {
  return
      [&find, entries](uint32_t own, Carry* carry) { return ColorOf(CarryStep(find, entries, own, carry)); };
}

// Carry mode in windows of kChains segments of kSegment pixels whose chains
// run side by side, so that their searches overlap; the others start with
// none and are mended (CarryInWindows). `saved` (at least kSavedPixels)
// holds a window's pixels as they were.
template <typename Find, typename Step>
struct SegmentWindows {
  Find& find;
  const PaletteEntry* entries;
  Step& step;
  uint32_t* saved;
  Pixel* pixels;

  int32_t Size(int32_t top) const { return top >= kChains * kSegment ? kChains * kSegment : 0; }

  Carry Walk(int32_t top, int32_t size, Carry carry) {
    Pixel* window = pixels + top - size;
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
    return MendChains(
        step, kChains, kSegment, [&](int s, int32_t t) { return saved[offset_of(s, t)]; },
        [&](int s, int32_t t) { return OwnColour(window + offset_of(s, t)) & 0xFFFFFFu; },
        [&](int s, int32_t t, uint32_t colour) {
          PutWholePixel(window + offset_of(s, t), colour, saved[offset_of(s, t)]);
        },
        [&](int s) { return chains[s]; });
  }

  int32_t ByRuns(int32_t top, int32_t size, Carry* carry) {
    return ChainWindowByRuns(step, pixels, top, size, carry);
  }
};

template <typename Find>
void CarryInSegments(Find find, const PaletteEntry* entries, uint32_t* saved, Pixel* pixels, int32_t count) {
  auto step = ColourStep(find, entries);
  SegmentWindows<Find, decltype(step)> windows{find, entries, step, saved, pixels};
  CarryInWindows(windows, step, pixels, count);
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

}  // namespace
}  // namespace kest
