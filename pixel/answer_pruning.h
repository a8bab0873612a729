// The exact pruning of the answer blocks' candidate lists (see
// answer_blocks.h): which entries of a list can be chosen somewhere in a box
// of colours. Plain code, no state; internal to the file that includes it.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "kest/pixel.h"

namespace kest {
namespace {

// Entries in index order: `indices` null means 0 .. length - 1.
struct EntryList {
  const uint32_t* indices;
  uint32_t length;
  uint32_t at(uint32_t i) const { return indices == nullptr ? i : indices[i]; }
};

// The greatest, over t in lo..hi, of |a - t| - |b - t|. As a function of t it
// is constant below min(a, b), constant above max(a, b) and linear between,
// so monotone: its greatest value over an interval is at one of the ends.
inline int MostFartherBy(int a, int b, int lo, int hi) {
  const int at_lo = std::abs(a - lo) - std::abs(b - lo);
  const int at_hi = std::abs(a - hi) - std::abs(b - hi);
  return at_lo > at_hi ? at_lo : at_hi;
}

inline int Farthest(int value, int lo, int hi) { return value - lo > hi - value ? value - lo : hi - value; }

// Which entries of `list` can be chosen for some colour of the box whose
// lowest colour is (red, green, blue) and whose sides are `side`: each one
// passed to `keep`, in order. Returns false when `keep` does.
//
// The rule. Let a be the entry with the least greatest distance to the box
// (the first such). Since the distance is a sum over channels, the greatest
// of d(a, x) - d(b, x) over the box is the sum of each channel's greatest,
// each at one end of the channel's range (MostFartherBy): call it M(b).
// Entry b is left out when M(b) < 0 (a strictly nearer than b at every
// colour of the box), or when M(b) = 0 and a comes before b (a never
// farther, and first among equals). At any colour x of the box, the entry
// chosen (the first of those at the least distance) is then never left out:
// if it were, a would be strictly nearer at x, or as near and earlier,
// either way chosen before it. So searching only the entries kept, in
// index order and taking the first at the least distance, picks the same
// entry as searching them all. A cell inside the box has every colour in
// the box, so a list pruned for a box is right for every box inside it,
// which is what lets each level prune from its parent's list.
template <typename Keep>
bool Prune(const PaletteEntry* entries, EntryList list, int red, int green, int blue, int side, Keep keep) {
  const int red_hi = red + side - 1;
  const int green_hi = green + side - 1;
  const int blue_hi = blue + side - 1;
  uint32_t best = list.at(0);
  int best_farthest = 1 << 30;
  for (uint32_t i = 0; i < list.length; ++i) {
    const uint32_t j = list.at(i);
    const PaletteEntry& e = entries[j];
    const int farthest =
        Farthest(e.red, red, red_hi) + Farthest(e.green, green, green_hi) + Farthest(e.blue, blue, blue_hi);
    if (farthest < best_farthest) {
      best_farthest = farthest;
      best = j;
    }
  }
  const PaletteEntry& a = entries[best];
  for (uint32_t i = 0; i < list.length; ++i) {
    const uint32_t j = list.at(i);
    const PaletteEntry& b = entries[j];
    const int most = MostFartherBy(a.red, b.red, red, red_hi) +
                     MostFartherBy(a.green, b.green, green, green_hi) +
                     MostFartherBy(a.blue, b.blue, blue, blue_hi);
    if (most < 0 || (most == 0 && best < j)) continue;
    if (!keep(j)) return false;
  }
  return true;
}

}  // namespace
}  // namespace kest
