// The carry mode over every entry, chains side by side in the lanes of a
// vector, written once for every kernel set that has such lanes: the
// frame's windows of L::kChains segments of L::kSegment pixels, chain c
// walking the window's segment c from its top, one step searching one pixel
// of every chain against every entry; then each segment but the first
// mended from its true carry (MendChains in carry_windows.h).
//
// A set gives its lanes as a type L:
//   kChains                 chains side by side, a multiple of 4
//   kSegment                the pixels of each, a multiple of 4
//   Entries                 the palette laid out for the steps
//   Chains                  what each chain knows of its previous pixel
//   Prepare(palette, &entries)
//   Start(carry) -> Chains  chain 0 from `carry`, the others from none
//   Step(entries, own, &chains, colours)
//                           one pixel of every chain: own[c] is chain c's
//                           pixel as it was, colours[c] that pixel
//                           rewritten: the colour of the entry it is given,
//                           byte 3 as it was
//   CarriesOut(chains, out) out[c]: what chain c passes on from its segment
// and the including file a search of one colour for the mends and the
// walks by runs: search(red, green, blue) -> the index of its nearest entry
// (and, before this, the primitives of pixel/generic/nearest_search.h).
//
// Included inside the anonymous namespace of each user, so each copy is
// compiled with that file's flags.
#pragma once
#define LANES_LOAD 0
#define LANES_STORE 1

#include <cstdint>
#include <cstring>

#include "kest/pixel.h"
#include "pixel/generic/carry_chains.h"
#include "pixel/generic/carry_runs.h"
#include "pixel/generic/carry_windows.h"
#include "pixel/generic/lane_layout.h"
#include "pixel/kernel_limits.h"

namespace kest {
namespace {

// The frame's windows in lanes, for CarryInWindows.
template <typename L, typename Step>
struct LaneWindows {
  static constexpr int kChains = L::kChains;
  static constexpr int32_t kSegment = L::kSegment;
  static constexpr int32_t kWindow = kChains * kSegment;
  static_assert(kWindow <= kSavedPixels, "the window is kept in `saved`");
  static_assert(kChains % 4 == 0 && kSegment % 4 == 0, "the window is laid out by fours");
  // Pixels of the next window prefetched a step: the window over the
  // segment's steps, in lines of 16 pixels.
  static constexpr int32_t kAheadPerStep = kChains;

  const typename L::Entries& entries;
  Step& step;
  uint32_t* saved;  // step t of chain c at [kChains * t + c], as it was
  Pixel* pixels;

  int32_t Size(int32_t top) const { return top >= kWindow ? kWindow : 0; }

  Carry Walk(int32_t top, int32_t, Carry carry) {
    const LaneSteps lanes{pixels + top - 1, kSegment};
    for (int32_t t = 0; t < kSegment; t += 4) LoadFourSteps<kChains>(lanes, t, saved + kChains * t);
    typename L::Chains chains = L::Start(carry);
    // Laid out through the transposes of lane_layout.h; written back one
    // pixel at a time, which took less time than the transposes back.
    alignas(64) uint32_t colours[kChains];
    for (int32_t t = 0; t < kSegment; ++t) {
      // The next window's lines asked for while this one is walked: laid
      // out, it reads kChains places at once, more than the prefetcher
      // follows.
      for (int32_t ahead = top - kWindow - 1 - kAheadPerStep * t, i = 0; i < kAheadPerStep && ahead >= 0;
           i += 16, ahead -= 16)
        __builtin_prefetch(pixels + ahead);
      L::Step(entries, saved + kChains * t, &chains, colours);
      for (int c = 0; c < kChains; ++c) std::memcpy(lanes.At(c, t), &colours[c], sizeof colours[c]);
    }
    Carry out[kChains];
    L::CarriesOut(chains, out);
    return MendChains(
        step, kChains, kSegment, [&](int c, int32_t t) { return saved[kChains * t + c]; },
        [&](int c, int32_t t) { return LoadPixel(lanes.At(c, t)) & 0xFFFFFFu; },
        [&](int c, int32_t t, uint32_t colour) {
          PutWholePixel(lanes.At(c, t), colour, saved[kChains * t + c]);
        },
        [&](int c) { return out[c]; });
  }

  int32_t ByRuns(int32_t top, int32_t size, Carry* carry) {
    return ChainWindowByRuns(step, pixels, top, size, carry);
  }
};

// The carry mode over `count` pixels in L's lanes; `saved` holds at least
// kSavedPixels.
template <typename L, typename Search>
void CarryInLanes(PaletteView palette, Search search, uint32_t* saved, Pixel* pixels, int32_t count) {
  typename L::Entries entries;
  L::Prepare(palette, &entries);
  auto step = ColourStep(search, palette.entries);
  LaneWindows<L, decltype(step)> windows{entries, step, saved, pixels};
  CarryInWindows(windows, step, pixels, count);
}

}  // namespace
}  // namespace kest
