// The carry mode over every entry, chains side by side in the lanes of a
// vector, written once for every kernel set that has such lanes: the
// frame's windows of L::kChains segments of L::kSegment pixels, chain c
// walking the window's segment c from its top, one step searching one pixel
// of every chain against every entry; then each segment but the first
// mended from its true carry (MendChains in carry_windows.h). The window is
// laid out step by step and written back through 4 x 4 transposes, and the
// next window's pixels are prefetched while it is walked.
//
// A set gives its lanes as a type L:
//   kChains                 chains side by side, a multiple of 4
//   kSegment                the pixels of each, a multiple of 4
//   Entries                 the palette laid out for the steps
//   Chains                  what each chain knows of its previous pixel
//   Prepare(palette, &entries)
//   Start(carry) -> Chains  chain 0 from `carry`, the others from none
//   Restart(carry, &chains) chain 0 from `carry` again, the others as they are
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

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kest/pixel.h"
#include "pixel/generic/carry_chains.h"
#include "pixel/generic/carry_runs.h"
#include "pixel/generic/carry_windows.h"
#include "pixel/generic/lane_layout.h"
#include "pixel/kernel_limits.h"

namespace kest {
namespace {

#if defined(__SSE2__)
// Steps t .. t + 3 of every chain into `rows` ([i * kChains + c]: step
// t + i of chain c), four chains at a time through Transpose4, and back.
// Written out here rather than through LoadFourSteps and StoreFourSteps,
// whose loops over the four vectors GCC left rolled, the vectors on the
// stack: with them the walk took 1.1-1.3 times as long.
template <int kChains>
__attribute__((always_inline)) inline void LayOutFourSteps(const LaneSteps& lanes, int32_t t,
                                                           uint32_t* rows) {
  for (int c = 0; c < kChains; c += 4) {
    const auto row = [&](int i) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.At(c + i, t + 3)));
    };
    __m128i four[4] = {row(0), row(1), row(2), row(3)};
    Transpose4(four);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + 3 * kChains + c), four[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + 2 * kChains + c), four[1]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + kChains + c), four[2]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + c), four[3]);
  }
}

template <int kChains>
__attribute__((always_inline)) inline void WriteFourSteps(const LaneSteps& lanes, int32_t t,
                                                          const uint32_t* rows) {
  for (int c = 0; c < kChains; c += 4) {
    const auto step = [&](int i) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + i * kChains + c));
    };
    __m128i four[4] = {step(3), step(2), step(1), step(0)};
    Transpose4(four);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes.At(c, t + 3)), four[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes.At(c + 1, t + 3)), four[1]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes.At(c + 2, t + 3)), four[2]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes.At(c + 3, t + 3)), four[3]);
  }
}

#else
template <int kChains>
inline void LayOutFourSteps(const LaneSteps& lanes, int32_t t, uint32_t* rows) {
  LoadFourSteps<kChains>(lanes, t, rows);
}
template <int kChains>
inline void WriteFourSteps(const LaneSteps& lanes, int32_t t, const uint32_t* rows) {
  for (int i = 0; i < 4; ++i) {
    for (int c = 0; c < kChains; ++c)
      std::memcpy(lanes.At(c, t + i), rows + i * kChains + c, sizeof(uint32_t));
  }
}
#endif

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
  // The steps each chain but the first walks before its own segment.
  // (The detailed photo and the bundled photo at 1080p, 16 entries, 32
  // chains: 0.76-0.85 of the time with no lead; 16 and 32 took longer, 128
  // no less at 64 entries.)
  static constexpr int32_t kLead = 64;
  static_assert(kLead < kSegment, "a lead within the segment above");

  const typename L::Entries& entries;
  Step& step;
  uint32_t* saved;  // step t of chain c at [kChains * t + c], as it was
  Pixel* pixels;

  int32_t Size(int32_t top) const { return top >= kWindow ? kWindow : 0; }

  Carry Walk(int32_t top, int32_t, Carry carry) {
    const LaneSteps lanes{pixels + top - 1, kSegment};
    for (int32_t t = 0; t < kSegment; t += 4) LayOutFourSteps<kChains>(lanes, t, saved + kChains * t);
    // Each chain but the first walks the last kLead pixels of the segment
    // above its own first, from no carry, so that it usually enters its
    // own with the true carry and its mend is short; step i of the lead
    // is row kSegment - kLead + i shifted by one chain.
    typename L::Chains chains = L::Start(Carry{0, 0, 0});
    alignas(64) uint32_t lead[kChains];
    for (int32_t i = 0; i < kLead; ++i)
      L::Step(entries, saved + kChains * (kSegment - kLead + i) - 1, &chains, lead);
    L::Restart(carry, &chains);
    // Written back four steps at a time through the transposes too.
    alignas(64) uint32_t colours[4 * kChains];
    for (int32_t t = 0; t < kSegment; t += 4) {
      for (int32_t ahead = top - kWindow - 1 - kAheadPerStep * t, i = 0; i < 4 * kAheadPerStep && ahead >= 0;
           i += 16, ahead -= 16)
        __builtin_prefetch(pixels + ahead);
      L::Step(entries, saved + kChains * t, &chains, colours);
      L::Step(entries, saved + kChains * (t + 1), &chains, colours + kChains);
      L::Step(entries, saved + kChains * (t + 2), &chains, colours + 2 * kChains);
      L::Step(entries, saved + kChains * (t + 3), &chains, colours + 3 * kChains);
      WriteFourSteps<kChains>(lanes, t, colours);
    }
    Carry out[kChains];
    L::CarriesOut(chains, out);
    // Each chain mended over its runs: a chain that entered a run of
    // period 2 out of step stays so to the run's end.
    return MendChains<true>(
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

// One pixel of the walks by runs and the mends, as ColourStep takes it, its
// search remembered: a direct-mapped table of kRememberedSearches slots,
// each a query colour (0xRRGGBB, its own colour with the carry added and
// clamped) in its high half and the colour of its nearest entry in its low
// half. A flat frame's runs meet the same few queries again and again (a
// run's colour with the carry its neighbour's choice leaves), and the one
// chain that walks them waits on each pixel in turn: a slot read is a
// fraction of a search's latency, and holding the entry's colour rather
// than its index saves reading the entry too. A slot holds only what the
// search gave for its colour, so the colour is the same either way.
constexpr int kRememberedSearchBits = 11;
constexpr int32_t kRememberedSearches = int32_t{1} << kRememberedSearchBits;

template <typename Search>
struct RememberedStep {
  Search& search;
  const PaletteEntry* entries;
  uint64_t* slots;  // kRememberedSearches

  static constexpr uint32_t SlotOf(uint32_t colour) {
    return colour * 2654435761u >> (32 - kRememberedSearchBits);
  }

  // Every slot empty: holding colour 0, which only slot 0 could be asked
  // for, and slot 0 colour 1, which it never is.
  void Clear() {
    std::memset(slots, 0, sizeof(uint64_t) * kRememberedSearches);
    static_assert(SlotOf(0) == 0 && SlotOf(1) != 0, "colour 1 marks slot 0 empty");
    slots[0] = uint64_t{1} << 32;
  }

  __attribute__((always_inline)) uint32_t operator()(uint32_t own, Carry* carry) {
    const int red = static_cast<int>(own >> 16 & 0xFF);
    const int green = static_cast<int>(own >> 8 & 0xFF);
    const int blue = static_cast<int>(own & 0xFF);
    const int query_red = Clamp(red + carry->red);
    const int query_green = Clamp(green + carry->green);
    const int query_blue = Clamp(blue + carry->blue);
    const uint32_t query = static_cast<uint32_t>(query_red) << 16 | static_cast<uint32_t>(query_green) << 8 |
                           static_cast<uint32_t>(query_blue);
    uint64_t& slot = slots[SlotOf(query)];
    uint32_t colour = static_cast<uint32_t>(slot);
    if (__builtin_expect(static_cast<uint32_t>(slot >> 32) != query, 0)) {
      colour = ColorOf(entries[search(query_red, query_green, query_blue)]);
      slot = uint64_t{query} << 32 | colour;
    }
    carry->red = red - static_cast<int>(colour >> 16 & 0xFF);
    carry->green = green - static_cast<int>(colour >> 8 & 0xFF);
    carry->blue = blue - static_cast<int>(colour & 0xFF);
    return colour;
  }
};

// The carry mode over `count` pixels in L's lanes; `saved` holds at least
// kSavedPixels.
template <typename L, typename Search>
void CarryInLanes(PaletteView palette, Search search, uint32_t* saved, Pixel* pixels, int32_t count) {
  typename L::Entries entries;
  L::Prepare(palette, &entries);
  uint64_t slots[kRememberedSearches];
  RememberedStep<Search> step{search, palette.entries, slots};
  step.Clear();
  LaneWindows<L, decltype(step)> windows{entries, step, saved, pixels};
  CarryInWindows(windows, step, pixels, count);
}

}  // namespace
}  // namespace kest
