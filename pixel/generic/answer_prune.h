// The answer blocks' pruning rule (pixel/answer_pruning.h, where it is
// proved) over a list's entries in columns, V::kLanes entries a step,
// written once for every instruction set over its primitives V on lanes of
// 16 bits:
//   V::kLanes (8 or 16), V::Vec, LaneIndex, Splat, Add, Sub, Abs, Min, Max,
//   CmpGt (signed), CmpEq, And, AndNot (not the first, and the second), Or,
//   LoadBytes (kLanes bytes widened),
//   LaneBits (bit l set where lane l of a mask is), LeastLane (the least of
//   a vector's lanes).
// Each copy, included by one file per set in an anonymous namespace, is
// compiled with that file's flags. Distances stay within 16 bits: a
// channel's share is at most 255, a sum at most 765.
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
  const Vec red_lo = V::Splat(box.red);
  const Vec green_lo = V::Splat(box.green);
  const Vec blue_lo = V::Splat(box.blue);
  const Vec red_hi = V::Splat(box.red + box.side - 1);
  const Vec green_hi = V::Splat(box.green + box.side - 1);
  const Vec blue_hi = V::Splat(box.blue + box.side - 1);
  const Vec lane = V::LaneIndex();
  // Lanes from l on are past the list's end, or (below) after a's place:
  // l clamped to 0..kLanes, so that places beyond 16 bits compare right.
  const auto lanes_from = [&](uint32_t first, uint32_t place) {
    return V::CmpGt(lane,
                    V::Splat(place <= first ? -1 : static_cast<int>(std::min(place - first, kLanes)) - 1));
  };
  // Each entry's greatest distance to the box: per channel the farther end.
  const auto farthest = [&](uint32_t first) {
    const Vec r = V::LoadBytes(columns.red + first);
    const Vec g = V::LoadBytes(columns.green + first);
    const Vec b = V::LoadBytes(columns.blue + first);
    const Vec sum = V::Add(V::Add(V::Max(V::Sub(r, red_lo), V::Sub(red_hi, r)),
                                  V::Max(V::Sub(g, green_lo), V::Sub(green_hi, g))),
                           V::Max(V::Sub(b, blue_lo), V::Sub(blue_hi, b)));
    // Lanes past the list's end never the least.
    return V::Or(sum, V::And(lanes_from(first, count), V::Splat(0x7FFF)));
  };
  // The least of them, then the first entry that has it: the rule's `a`.
  Vec least = V::Splat(0x7FFF);
  for (uint32_t first = 0; first < count; first += kLanes) least = V::Min(least, farthest(first));
  const int least_farthest = V::LeastLane(least);
  uint32_t best = 0;
  for (uint32_t first = 0;; first += kLanes) {
    const uint32_t at = V::LaneBits(V::CmpEq(farthest(first), V::Splat(least_farthest)));
    if (at != 0) {
      best = first + static_cast<uint32_t>(__builtin_ctz(at));
      break;
    }
  }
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
  const Vec zero = V::Splat(0);
  for (uint32_t first = 0; first < count; first += kLanes) {
    const Vec r = V::LoadBytes(columns.red + first);
    const Vec g = V::LoadBytes(columns.green + first);
    const Vec b = V::LoadBytes(columns.blue + first);
    const Vec most = V::Add(
        V::Add(
            V::Max(V::Sub(a_red_lo, V::Abs(V::Sub(r, red_lo))), V::Sub(a_red_hi, V::Abs(V::Sub(r, red_hi)))),
            V::Max(V::Sub(a_green_lo, V::Abs(V::Sub(g, green_lo))),
                   V::Sub(a_green_hi, V::Abs(V::Sub(g, green_hi))))),
        V::Max(V::Sub(a_blue_lo, V::Abs(V::Sub(b, blue_lo))), V::Sub(a_blue_hi, V::Abs(V::Sub(b, blue_hi)))));
    // Where M(b) = 0: kept up to a's place, not after it.
    const Vec after = lanes_from(first, best + 1);
    const Vec keep = V::Or(V::CmpGt(most, zero), V::AndNot(after, V::CmpEq(most, zero)));
    uint32_t bits = V::LaneBits(keep);
    if (count - first < kLanes) bits &= (uint32_t{1} << (count - first)) - 1;
    // kLanes bits a step, from bit `first` of `kept` on (kLanes divides 32).
    if (first % 32 == 0) kept[first / 32] = 0;
    kept[first / 32] |= bits << (first % 32);
  }
}

}  // namespace
}  // namespace kest
