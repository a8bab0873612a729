// The answer blocks' pruning rule (pixel/answer_pruning.h, where it is
// proved) over a list's entries in columns, V::kLanes entries a step,
// written once for every instruction set over its primitives V on lanes of
// 16 bits:
//   V::kLanes (8, 16 or 32), V::Vec, LaneIndex, Splat, Add, Sub, Abs, Min,
//   Max, CmpGt (signed), CmpEq, And, AndNot (not the first, and the second),
//   Or, Blend (the second where the mask is, else the first),
//   LoadBytes (kLanes bytes widened),
//   LaneBits (bit l set where lane l of a mask is), AnyLane (whether any
//   bit of a vector is set), LeastLane (the least of a vector's lanes taken
//   as unsigned);
// and on the same vectors as 2 * kLanes bytes: LoadWide (2 * kLanes bytes
// as they are), SplatByte, SubSatBytes and AddSatBytes (unsigned,
// saturating), MaxBytes (unsigned), CmpEqBytes, WidenLow and WidenHigh
// (the bytes as two vectors of 16-bit lanes, in any order that LowPlaces
// and HighPlaces give: each lane's byte, every lane of HighPlaces above the
// same lane of LowPlaces).
// Each copy, included by one file per set in an anonymous namespace, is
// compiled with that file's flags. Distances stay within 16 bits: a
// channel's share is at most 255, a sum at most 765; places (0..65535) are
// carried as unsigned lanes.
//
// Two passes. The first finds the rule's `a`: each lane's least greatest
// distance to the box with the place it was first met, then the least of
// the lanes and the first place among those that have it. The second keeps
// entries, skipping a step early where none can be kept: a kept entry b is
// as near as a somewhere in the box, so its least distance to the box is at
// most a's greatest, and in a long list of a small box nearly every step
// has no such entry. Both passes work on bytes, 2 * kLanes entries at
// once, where they can; only the list's last step is masked at its end.
#pragma once

#include <algorithm>
#include <cstdint>

#include "pixel/answer_blocks.h"

namespace kest {
namespace {

template <typename V>
void PruneColumnsWith(const PruneColumns& columns, uint32_t count, const PruneBox& box, uint32_t* kept) {
  using Vec = typename V::Vec;
  constexpr uint32_t kLanes = V::kLanes;
  static_assert(32 % kLanes == 0, "a step's bits lie in one word of `kept`");
  const Vec red_lo = V::Splat(box.red);
  const Vec green_lo = V::Splat(box.green);
  const Vec blue_lo = V::Splat(box.blue);
  const Vec red_hi = V::Splat(box.red + box.side - 1);
  const Vec green_hi = V::Splat(box.green + box.side - 1);
  const Vec blue_hi = V::Splat(box.blue + box.side - 1);
  const Vec lane = V::LaneIndex();
  const Vec zero = V::Splat(0);
  // Lanes from l on are past the list's end, or (below) after a's place:
  // l clamped to 0..kLanes, so that places beyond 16 bits compare right.
  const auto lanes_from = [&](uint32_t first, uint32_t place) {
    return V::CmpGt(lane,
                    V::Splat(place <= first ? -1 : static_cast<int>(std::min(place - first, kLanes)) - 1));
  };

  // The box's ends on bytes, for the work done on bytes, 2 * kLanes
  // entries at once, over the list's whole pairs of steps: so as to read no
  // further than LoadBytes does.
  constexpr uint32_t kPair = 2 * kLanes;
  const Vec red_lo_bytes = V::SplatByte(box.red);
  const Vec green_lo_bytes = V::SplatByte(box.green);
  const Vec blue_lo_bytes = V::SplatByte(box.blue);
  const Vec red_hi_bytes = V::SplatByte(box.red + box.side - 1);
  const Vec green_hi_bytes = V::SplatByte(box.green + box.side - 1);
  const Vec blue_hi_bytes = V::SplatByte(box.blue + box.side - 1);

  // Each entry's greatest distance to the box (per channel the farther
  // end), each lane's least of them and the first place it was met at
  // (every lane meets its entries in increasing place). Lanes past the
  // list's end are never the least.
  Vec least = V::Splat(0x7FFF);
  Vec least_place = zero;
  const auto take = [&](Vec farthest, Vec place) __attribute__((always_inline)) {
    least_place = V::Blend(least_place, place, V::CmpGt(least, farthest));
    least = V::Min(least, farthest);
  };
  // Whole pairs on bytes: a channel's share is at most 255, exact on
  // bytes; widened to be summed.
  const Vec pair_step = V::Splat(static_cast<int>(kPair));
  Vec low_place = V::LowPlaces();
  Vec high_place = V::HighPlaces();
  uint32_t first = 0;
  for (; count - first >= kPair; first += kPair) {
    const Vec r = V::LoadWide(columns.red + first);
    const Vec g = V::LoadWide(columns.green + first);
    const Vec b = V::LoadWide(columns.blue + first);
    const Vec red = V::MaxBytes(V::SubSatBytes(r, red_lo_bytes), V::SubSatBytes(red_hi_bytes, r));
    const Vec green = V::MaxBytes(V::SubSatBytes(g, green_lo_bytes), V::SubSatBytes(green_hi_bytes, g));
    const Vec blue = V::MaxBytes(V::SubSatBytes(b, blue_lo_bytes), V::SubSatBytes(blue_hi_bytes, b));
    take(V::Add(V::Add(V::WidenLow(red), V::WidenLow(green)), V::WidenLow(blue)), low_place);
    take(V::Add(V::Add(V::WidenHigh(red), V::WidenHigh(green)), V::WidenHigh(blue)), high_place);
    low_place = V::Add(low_place, pair_step);
    high_place = V::Add(high_place, pair_step);
  }
  // The rest a step at a time, the last step masked at the list's end.
  const auto farthest_of = [&](uint32_t at) __attribute__((always_inline)) {
    const Vec r = V::LoadBytes(columns.red + at);
    const Vec g = V::LoadBytes(columns.green + at);
    const Vec b = V::LoadBytes(columns.blue + at);
    return V::Add(V::Add(V::Max(V::Sub(r, red_lo), V::Sub(red_hi, r)),
                         V::Max(V::Sub(g, green_lo), V::Sub(green_hi, g))),
                  V::Max(V::Sub(b, blue_lo), V::Sub(blue_hi, b)));
  };
  for (; first < count; first += kLanes) {
    Vec farthest = farthest_of(first);
    if (count - first < kLanes)
      farthest = V::Or(farthest, V::And(lanes_from(first, count), V::Splat(0x7FFF)));
    take(farthest, V::Add(lane, V::Splat(static_cast<int>(first))));
  }
  // The least over the lanes, then the least place among the lanes that
  // have it: the first entry at the least greatest distance, the rule's a.
  const int least_farthest = V::LeastLane(least);
  const auto best = static_cast<uint32_t>(
      V::LeastLane(V::Or(least_place, V::AndNot(V::CmpEq(least, V::Splat(least_farthest)), V::Splat(-1)))));

  // M(b): per channel the greater of its ends' |a - t| - |b - t|; b kept
  // where M(b) > 0, or M(b) = 0 and b is not after a.
  const int a_red = columns.red[best];
  const int a_green = columns.green[best];
  const int a_blue = columns.blue[best];
  const auto distance = [](int a, int t) { return a > t ? a - t : t - a; };
  const Vec a_red_lo = V::Splat(distance(a_red, box.red));
  const Vec a_red_hi = V::Splat(distance(a_red, box.red + box.side - 1));
  const Vec a_green_lo = V::Splat(distance(a_green, box.green));
  const Vec a_green_hi = V::Splat(distance(a_green, box.green + box.side - 1));
  const Vec a_blue_lo = V::Splat(distance(a_blue, box.blue));
  const Vec a_blue_hi = V::Splat(distance(a_blue, box.blue + box.side - 1));
  // kLanes bits a step, from bit `at` of `kept` on, each word set by its
  // first step and the rest ORed in: every step is put, those skipped as
  // none kept. (Clearing the words first became a call to memset, with
  // the vectors held in registers stored to the stack around it: about a
  // sixth of the pruning's samples on the detailed photo.)
  const auto put = [&](uint32_t at, uint32_t bits) __attribute__((always_inline)) {
    if (at % 32 == 0) {
      kept[at / 32] = bits;
    } else {
      kept[at / 32] |= bits << (at % 32);
    }
  };
  const auto kept_of_step = [&](uint32_t at) __attribute__((always_inline)) {
    const Vec r = V::LoadBytes(columns.red + at);
    const Vec g = V::LoadBytes(columns.green + at);
    const Vec b = V::LoadBytes(columns.blue + at);
    const Vec most = V::Add(
        V::Add(
            V::Max(V::Sub(a_red_lo, V::Abs(V::Sub(r, red_lo))), V::Sub(a_red_hi, V::Abs(V::Sub(r, red_hi)))),
            V::Max(V::Sub(a_green_lo, V::Abs(V::Sub(g, green_lo))),
                   V::Sub(a_green_hi, V::Abs(V::Sub(g, green_hi))))),
        V::Max(V::Sub(a_blue_lo, V::Abs(V::Sub(b, blue_lo))), V::Sub(a_blue_hi, V::Abs(V::Sub(b, blue_hi)))));
    // Where M(b) = 0: kept up to a's place, not after it.
    const Vec after = lanes_from(at, best + 1);
    const Vec keep = V::Or(V::CmpGt(most, zero), V::AndNot(after, V::CmpEq(most, zero)));
    uint32_t bits = V::LaneBits(keep);
    if (count - at < kLanes) bits &= (uint32_t{1} << (count - at)) - 1;
    put(at, bits);
  };
  // Each entry's least distance to the box (per channel how far outside
  // the channel's range it is) on bytes, the sum saturating: a pair of
  // steps where every entry's exceeds a's greatest keeps none. Where a's
  // greatest is 255 or more, no saturated sum exceeds it: nothing skipped.
  const Vec a_farthest_bytes = V::SplatByte(std::min(least_farthest, 255));
  for (first = 0; count - first >= kPair; first += kPair) {
    const Vec r = V::LoadWide(columns.red + first);
    const Vec g = V::LoadWide(columns.green + first);
    const Vec b = V::LoadWide(columns.blue + first);
    const Vec nearest = V::AddSatBytes(
        V::AddSatBytes(V::Or(V::SubSatBytes(red_lo_bytes, r), V::SubSatBytes(r, red_hi_bytes)),
                       V::Or(V::SubSatBytes(green_lo_bytes, g), V::SubSatBytes(g, green_hi_bytes))),
        V::Or(V::SubSatBytes(blue_lo_bytes, b), V::SubSatBytes(b, blue_hi_bytes)));
    if (!V::AnyLane(V::CmpEqBytes(V::SubSatBytes(nearest, a_farthest_bytes), zero))) {
      put(first, 0);
      put(first + kLanes, 0);
      continue;
    }
    kept_of_step(first);
    kept_of_step(first + kLanes);
  }
  for (; first < count; first += kLanes) kept_of_step(first);
}

}  // namespace
}  // namespace kest
