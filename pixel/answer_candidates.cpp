// The answer blocks' candidates (see answer_blocks.h): the tree of boxes of
// 128, 64, 32 and 16 colours a side, each box's list pruned from its
// parent's by the rule of answer_pruning.h (in the set's vectors where it
// has them), a cell's candidates pruned from its 16-box's list, and the
// colours of cells searched colour by colour over that list.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pixel/answer_cells.h"
#include "pixel/answer_pruning.h"

namespace kest {
namespace {

constexpr int kLevelShift[kBoxLevels] = {7, 6, 5, 4};
constexpr int32_t kLevelBase[kBoxLevels] = {0, 8, 8 + 64, 8 + 64 + 512};
// A box whose parent lists at most this many entries uses its parent's list:
// pruning it again would save the cells little.
constexpr uint32_t kShortList = 12;

// The rule of answer_pruning.h over `list` for the box of `side` from
// (red, green, blue): each entry kept passed to `keep`, in order; false
// when `keep` returns false. In the set's vectors, on the list's channels
// gathered into columns, where it has them and the list is not too long.
template <typename Keep>
bool PruneList(AnswerState& s, EntryList list, int red, int green, int blue, int side, Keep keep) {
  const PaletteEntry* entries = s.palette.entries;
  if (s.prune == nullptr || list.length > kPruneColumnsMax) {
    return Prune(entries, list, red, green, blue, side, keep);
  }
  for (uint32_t i = 0; i < list.length; ++i) {
    const PaletteEntry& e = entries[list.at(i)];
    s.prune_red[i] = e.red;
    s.prune_green[i] = e.green;
    s.prune_blue[i] = e.blue;
  }
  std::memset(s.prune_red + list.length, 0, 16);
  std::memset(s.prune_green + list.length, 0, 16);
  std::memset(s.prune_blue + list.length, 0, 16);
  s.prune(PruneColumns{s.prune_red, s.prune_green, s.prune_blue}, list.length,
          PruneBox{red, green, blue, side}, s.prune_kept);
  for (uint32_t word = 0; word < (list.length + 31) / 32; ++word) {
    for (uint32_t bits = s.prune_kept[word]; bits != 0; bits &= bits - 1) {
      if (!keep(list.at(word * 32 + static_cast<uint32_t>(__builtin_ctz(bits))))) return false;
    }
  }
  return true;
}

// The list of the box at `level` that holds colour (red, green, blue).
EntryList BoxList(AnswerState& s, int level, int red, int green, int blue) {
  const int shift = kLevelShift[level];
  const int side = 256 >> shift;
  BoxSlot& slot =
      s.boxes[kLevelBase[level] + ((red >> shift) * side + (green >> shift)) * side + (blue >> shift)];
  if (slot.length == 0) {
    const EntryList parent = level == 0 ? EntryList{nullptr, static_cast<uint32_t>(s.palette.count)}
                                        : BoxList(s, level - 1, red, green, blue);
    slot =
        BoxSlot{parent.indices == nullptr ? kWholePalette : static_cast<uint32_t>(parent.indices - s.region),
                parent.length};
    if (parent.length > kShortList) {
      // Written above the blocks, then moved to the lists' end of the region.
      const uint32_t bottom = std::max(s.blocks_end, s.lists_floor);
      uint32_t* out = s.region + bottom;
      const uint32_t room = std::min(s.lists_begin > bottom ? s.lists_begin - bottom : 0, s.list_cap);
      uint32_t length = 0;
      const bool fits = PruneList(s, parent, red >> shift << shift, green >> shift << shift,
                                  blue >> shift << shift, 1 << shift, [&](uint32_t j) {
                                    if (length == room) return false;
                                    out[length++] = j;
                                    return true;
                                  });
      // Without room the box keeps its parent's list, which is right too.
      if (fits) {
        s.lists_begin -= length;
        std::memmove(s.region + s.lists_begin, out, sizeof(uint32_t) * length);
        slot = BoxSlot{s.lists_begin, length};
      }
    }
  }
  return EntryList{slot.first == kWholePalette ? nullptr : s.region + slot.first, slot.length};
}

}  // namespace

bool CellCandidates(AnswerState& s, uint32_t key, uint32_t* length) {
  const int red = static_cast<int>(key >> 10) << 3;
  const int green = static_cast<int>(key >> 5 & 31) << 3;
  const int blue = static_cast<int>(key & 31) << 3;
  uint32_t found = 0;
  const bool fits =
      PruneList(s, BoxList(s, kBoxLevels - 1, red, green, blue), red, green, blue, 8, [&](uint32_t j) {
        if (found == s.candidate_capacity) return false;
        const PaletteEntry& e = s.palette.entries[j];
        s.red[found] = e.red;
        s.green[found] = e.green;
        s.blue[found] = e.blue;
        s.index[found++] = j;
        return true;
      });
  *length = found;
  return fits;
}

uint32_t SearchColour(AnswerState& s, uint32_t split) {
  const uint32_t key = split >> 16;
  const int red = static_cast<int>((key >> 10) << 3 | (split >> 6 & 7));
  const int green = static_cast<int>((key >> 5 & 31) << 3 | (split >> 3 & 7));
  const int blue = static_cast<int>((key & 31) << 3 | (split & 7));
  const EntryList list = BoxList(s, kBoxLevels - 1, red, green, blue);
  const PaletteEntry* entries = s.palette.entries;
  uint32_t best = list.at(0);
  int best_distance = 1 << 30;
  for (uint32_t i = 0; i < list.length; ++i) {
    const uint32_t j = list.at(i);
    const int distance = std::abs(red - entries[j].red) + std::abs(green - entries[j].green) +
                         std::abs(blue - entries[j].blue);
    if (distance < best_distance) {
      best_distance = distance;
      best = j;
    }
  }
  return ColorOf(entries[best]);
}

}  // namespace kest
