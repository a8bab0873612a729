// The carry mode's chains through the answer blocks, kAnswerLanes of them
// side by side (see AnswerCarryRun in pixel/answer_blocks.h), for an
// instruction set's primitives V on 32-bit lanes:
//   V::kWidth, V::Vec, Load/Store (unaligned uint32_t), Splat, Add, Sub,
//   Min, Max (signed), And, Or, ShiftLeft<n>, ShiftRight<n> (logical).
// Included by one file per set; each copy, in an anonymous namespace, is
// compiled with that file's flags.
//
// A step is the plain chain's, lane by lane: the carry added to the pixel
// and clamped, the cell's key and the place in its block, the answer
// (AnswerColour), and the carry it passes on (the pixel minus its
// colour). The vectors do the arithmetic of all lanes at once; the lookups
// are scalar loads, one lane after another, which no vector gather does
// faster. Each colour looked up goes into its vector lane by lane
// (V::Chosen: Put(lane, colour), then Group(g), the vector of lanes
// g * V::kWidth on): stored one lane at a time and loaded as a vector, the
// load waited for the stores to reach the cache, as no store forwards to a
// wider load, and that wait lay on the chain from one step to the next. Few instructions a step leave the
// processor room to have the next steps' cache misses (the blocks of a frame outgrow the L2 cache) in flight
// together.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/answer_blocks.h"
#include "pixel/generic/answer_lookup.h"

// The loops over a step's vectors unrolled where the set has 32 vector
// registers (AVX-512 VL): every lane's carries, channels, keys and places
// then stay in registers, and the walk took 0.93-0.95 of the time on the
// photos at 256 entries. With 16 the carries go through the stack either
// way, and unrolled the AVX2 walk was no faster.
#if defined(__AVX512VL__)
#define KEST_EACH_GROUP _Pragma("GCC unroll 4")
#else
#define KEST_EACH_GROUP
#endif

namespace kest {
namespace {

template <typename V>
int32_t CarryLanesThroughAnswers(const AnswerLookup& lookup, AnswerLanes* lanes, int32_t from,
                                 int32_t steps) {
  using Vec = typename V::Vec;
  constexpr int kLanes = kAnswerLanes;
  constexpr int kGroups = kLanes / V::kWidth;
  static_assert(kGroups * V::kWidth == kLanes, "the lanes fill whole vectors");

  const uint32_t* cells = lookup.cells;
  const uint32_t* region = lookup.region;
  const Vec zero = V::Splat(0);
  const Vec byte = V::Splat(0xFF);
  const Vec top5 = V::Splat(0xF8);
  const Vec low3 = V::Splat(7);

  Vec carry_red[kGroups];
  Vec carry_green[kGroups];
  Vec carry_blue[kGroups];
  KEST_EACH_GROUP
  for (int g = 0; g < kGroups; ++g) {
    carry_red[g] = V::Load(reinterpret_cast<const uint32_t*>(lanes->carry_red) + g * V::kWidth);
    carry_green[g] = V::Load(reinterpret_cast<const uint32_t*>(lanes->carry_green) + g * V::kWidth);
    carry_blue[g] = V::Load(reinterpret_cast<const uint32_t*>(lanes->carry_blue) + g * V::kWidth);
  }
  alignas(32) uint32_t keys[kLanes];
  alignas(32) uint32_t places[kLanes];

  int32_t t = from;
  for (; t < steps; ++t) {
    const uint32_t* in = lanes->originals + static_cast<std::size_t>(t) * kLanes;
    uint32_t* out = lanes->colours + static_cast<std::size_t>(t) * kLanes;
    Vec red[kGroups];
    Vec green[kGroups];
    Vec blue[kGroups];
    KEST_EACH_GROUP
    for (int g = 0; g < kGroups; ++g) {
      const Vec own = V::Load(in + g * V::kWidth);
      red[g] = V::And(V::template ShiftRight<16>(own), byte);
      green[g] = V::And(V::template ShiftRight<8>(own), byte);
      blue[g] = V::And(own, byte);
      const Vec r = V::Min(V::Max(V::Add(red[g], carry_red[g]), zero), byte);
      const Vec gr = V::Min(V::Max(V::Add(green[g], carry_green[g]), zero), byte);
      const Vec b = V::Min(V::Max(V::Add(blue[g], carry_blue[g]), zero), byte);
      // red << 10 | green << 5 | blue by the top 5 bits, and
      // red << 6 | green << 3 | blue by the low 3.
      const Vec key =
          V::Or(V::Or(V::template ShiftLeft<7>(V::And(r, top5)), V::template ShiftLeft<2>(V::And(gr, top5))),
                V::template ShiftRight<3>(b));
      const Vec place =
          V::Or(V::Or(V::template ShiftLeft<6>(V::And(r, low3)), V::template ShiftLeft<3>(V::And(gr, low3))),
                V::And(b, low3));
      V::Store(keys + g * V::kWidth, key);
      V::Store(places + g * V::kWidth, place);
    }
    bool pending = false;
    typename V::Chosen chosen;
#pragma GCC unroll 16
    for (int c = 0; c < kLanes; ++c) {
      const uint32_t slot = cells[keys[c]];
      if (__builtin_expect(slot >= kAnswerCellPending, 0)) {
        pending = true;
        break;
      }
      chosen.Put(c, AnswerColour(region, slot, places[c]));
    }
    if (pending) break;
    KEST_EACH_GROUP
    for (int g = 0; g < kGroups; ++g) {
      const Vec colour = chosen.Group(g);
      V::Store(out + g * V::kWidth, colour);
      carry_red[g] = V::Sub(red[g], V::And(V::template ShiftRight<16>(colour), byte));
      carry_green[g] = V::Sub(green[g], V::And(V::template ShiftRight<8>(colour), byte));
      carry_blue[g] = V::Sub(blue[g], V::And(colour, byte));
    }
  }
  KEST_EACH_GROUP
  for (int g = 0; g < kGroups; ++g) {
    V::Store(reinterpret_cast<uint32_t*>(lanes->carry_red) + g * V::kWidth, carry_red[g]);
    V::Store(reinterpret_cast<uint32_t*>(lanes->carry_green) + g * V::kWidth, carry_green[g]);
    V::Store(reinterpret_cast<uint32_t*>(lanes->carry_blue) + g * V::kWidth, carry_blue[g]);
  }
  return t;
}

}  // namespace
}  // namespace kest

#undef KEST_EACH_GROUP
