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
// The longest list that keeps its channels in columns (BoxList): longer
// ones, of large palettes, leave the room to other lists.
constexpr uint32_t kColumnsKeptMax = 256;

// The bytes of a list's channels in columns, each padded by 16.
inline uint32_t ColumnBytes(uint32_t length) { return 3 * (length + 16); }

// The channels of `list`'s entries in columns at `red` (green and blue
// after it, each length + 16 bytes, zeros past the list).
void GatherColumns(const PaletteEntry* entries, EntryList list, uint8_t* red) {
  const uint32_t stride = list.length + 16;
  uint8_t* green = red + stride;
  uint8_t* blue = green + stride;
  for (uint32_t i = 0; i < list.length; ++i) {
    const PaletteEntry& e = entries[list.at(i)];
    red[i] = e.red;
    green[i] = e.green;
    blue[i] = e.blue;
  }
  std::memset(red + list.length, 0, 16);
  std::memset(green + list.length, 0, 16);
  std::memset(blue + list.length, 0, 16);
}

// The rule of answer_pruning.h over `list` for the box of `side` from
// (red, green, blue): each entry kept passed to `keep` with its channels,
// in order; false when `keep` returns false. In the set's vectors, on the
// list's channels in columns (`columns`, kept with the list, or gathered
// here when null), where it has them and the list is not too long; the
// kept entries' channels then come from those columns, already in the
// nearest caches, not from the palette through their indices. A list of
// one entry keeps it (the rule's a), unpruned.
template <typename Keep>
bool PruneList(AnswerState& s, EntryList list, const uint8_t* columns, int red, int green, int blue, int side,
               Keep keep) {
  const PaletteEntry* entries = s.palette.entries;
  if (list.length == 1 || s.prune == nullptr || list.length > kPruneColumnsMax) {
    return Prune(entries, list, red, green, blue, side, [&](uint32_t j) {
      const PaletteEntry& e = entries[j];
      return keep(j, e.red, e.green, e.blue);
    });
  }
  PruneColumns layout{s.prune_red, s.prune_green, s.prune_blue};
  if (columns != nullptr) {
    const uint32_t stride = list.length + 16;
    layout = PruneColumns{columns, columns + stride, columns + 2 * stride};
  } else {
    for (uint32_t i = 0; i < list.length; ++i) {
      const PaletteEntry& e = entries[list.at(i)];
      s.prune_red[i] = e.red;
      s.prune_green[i] = e.green;
      s.prune_blue[i] = e.blue;
    }
    std::memset(s.prune_red + list.length, 0, 16);
    std::memset(s.prune_green + list.length, 0, 16);
    std::memset(s.prune_blue + list.length, 0, 16);
  }
  s.prune(layout, list.length, PruneBox{red, green, blue, side}, s.prune_kept);
  for (uint32_t word = 0; word < (list.length + 31) / 32; ++word) {
    for (uint32_t bits = s.prune_kept[word]; bits != 0; bits &= bits - 1) {
      const uint32_t i = word * 32 + static_cast<uint32_t>(__builtin_ctz(bits));
      if (!keep(list.at(i), layout.red[i], layout.green[i], layout.blue[i])) return false;
    }
  }
  return true;
}

// The list of the box at `level` that holds colour (red, green, blue), and
// in `*columns` its channels in columns, or null when they are not kept.
// A list made here keeps its columns after its indices where the region
// has room: the boxes and cells inside the box prune from it, up to 8
// each, and gathering them again for each was a sixth of a cell's cost.
EntryList BoxList(AnswerState& s, int level, int red, int green, int blue, const uint8_t** columns) {
  const int shift = kLevelShift[level];
  const int side = 256 >> shift;
  BoxSlot& slot =
      s.boxes[kLevelBase[level] + ((red >> shift) * side + (green >> shift)) * side + (blue >> shift)];
  if (slot.length == 0) {
    const uint8_t* parent_columns = nullptr;
    const EntryList parent = level == 0 ? EntryList{nullptr, static_cast<uint32_t>(s.palette.count)}
                                        : BoxList(s, level - 1, red, green, blue, &parent_columns);
    slot =
        BoxSlot{parent.indices == nullptr ? kWholePalette : static_cast<uint32_t>(parent.indices - s.region),
                parent.length, parent_columns != nullptr};
    if (parent.length > kShortList) {
      // Written above the blocks, then moved to the lists' end of the region.
      const uint32_t bottom = std::max(s.blocks_end, s.lists_floor);
      uint32_t* out = s.region + bottom;
      const uint32_t room = std::min(s.lists_begin > bottom ? s.lists_begin - bottom : 0, s.list_cap);
      uint32_t length = 0;
      const bool fits = PruneList(s, parent, parent_columns, red >> shift << shift, green >> shift << shift,
                                  blue >> shift << shift, 1 << shift, [&](uint32_t j, int, int, int) {
                                    if (length == room) return false;
                                    out[length++] = j;
                                    return true;
                                  });
      // Without room the box keeps its parent's list, which is right too.
      if (fits) {
        const uint32_t column_words = (ColumnBytes(length) + 3) / 4;
        const bool with_columns =
            s.prune != nullptr && length <= kColumnsKeptMax && room - length >= column_words;
        s.lists_begin -= length + (with_columns ? column_words : 0);
        std::memmove(s.region + s.lists_begin, out, sizeof(uint32_t) * length);
        slot = BoxSlot{s.lists_begin, length, with_columns};
        if (with_columns) {
          GatherColumns(s.palette.entries, EntryList{s.region + s.lists_begin, length},
                        reinterpret_cast<uint8_t*>(s.region + s.lists_begin + length));
        }
      }
    }
  }
  const uint32_t* indices = slot.first == kWholePalette ? nullptr : s.region + slot.first;
  *columns = slot.columns ? reinterpret_cast<const uint8_t*>(indices + slot.length) : nullptr;
  return EntryList{indices, slot.length};
}

}  // namespace

bool CellCandidates(AnswerState& s, uint32_t key, uint32_t* length) {
  const int red = static_cast<int>(key >> 10) << 3;
  const int green = static_cast<int>(key >> 5 & 31) << 3;
  const int blue = static_cast<int>(key & 31) << 3;
  uint32_t found = 0;
  const uint8_t* columns = nullptr;
  const EntryList list = BoxList(s, kBoxLevels - 1, red, green, blue, &columns);
  const uint32_t capacity = s.candidate_capacity;
  uint8_t* const cell_red = s.red;
  uint8_t* const cell_green = s.green;
  uint8_t* const cell_blue = s.blue;
  uint32_t* const cell_index = s.index;
  const bool fits = PruneList(s, list, columns, red, green, blue, 8, [&](uint32_t j, int r, int g, int b) {
    if (found == capacity) return false;
    cell_red[found] = static_cast<uint8_t>(r);
    cell_green[found] = static_cast<uint8_t>(g);
    cell_blue[found] = static_cast<uint8_t>(b);
    cell_index[found++] = j;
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
  const uint8_t* columns = nullptr;
  const EntryList list = BoxList(s, kBoxLevels - 1, red, green, blue, &columns);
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
