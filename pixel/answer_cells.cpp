// The answer blocks' cells: the box tree, each cell's candidates pruned
// from its 16-box's list, the fill, and the winners packed into a block (or
// held in the slot when there is one). See answer_blocks.h.
#include "pixel/answer_cells.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pixel/answer_pruning.h"
#include "pixel/generic/answer_lookup.h"

namespace kest {
namespace {

constexpr int kLevelShift[kBoxLevels] = {7, 6, 5, 4};
constexpr int32_t kLevelBase[kBoxLevels] = {0, 8, 8 + 64, 8 + 64 + 512};
// A box whose parent lists at most this many entries uses its parent's list:
// pruning it again would save the cells little.
constexpr uint32_t kShortList = 12;

inline uint32_t ColorOf(const PaletteEntry& e) {
  return static_cast<uint32_t>(e.blue) | static_cast<uint32_t>(e.green) << 8 |
         static_cast<uint32_t>(e.red) << 16;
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
      uint32_t* out = s.region + s.lists_end;
      const uint32_t room = s.blocks_begin - s.lists_end;
      uint32_t length = 0;
      const bool fits = Prune(s.palette.entries, parent, red >> shift << shift, green >> shift << shift,
                              blue >> shift << shift, 1 << shift, [&](uint32_t j) {
                                if (length == room) return false;
                                out[length++] = j;
                                return true;
                              });
      // Without room the box keeps its parent's list, which is right too.
      if (fits) {
        slot = BoxSlot{s.lists_end, length};
        s.lists_end += length;
      }
    }
  }
  return EntryList{slot.first == kWholePalette ? nullptr : s.region + slot.first, slot.length};
}

// The smallest code whose 1 << code bits hold `winners` places (2..512).
inline uint32_t PackCode(uint32_t winners) {
  if (winners <= 2) return 0;
  if (winners <= 4) return 1;
  if (winners <= 16) return 2;
  if (winners <= 256) return 3;
  return 4;
}

// The cell's slot from the fill's positions over its candidates:
// its one winner's colour, or a block of its winners at the region's end,
// or kCellSearched when the region has no room for it.
uint32_t PackWinners(AnswerState& s) {
  uint16_t* positions = s.positions;
  uint16_t* winner_of = s.winner_of;
  uint16_t candidate_of[kAnswerCellColours];
  uint32_t winners = 0;
  for (int32_t p = 0; p < kAnswerCellColours; ++p) {
    const uint16_t c = positions[p];
    if (winner_of[c] == kNotWinner) {
      winner_of[c] = static_cast<uint16_t>(winners);
      candidate_of[winners++] = c;
    }
    positions[p] = winner_of[c];
  }
  for (uint32_t w = 0; w < winners; ++w) winner_of[candidate_of[w]] = kNotWinner;
  const PaletteEntry* entries = s.palette.entries;
  if (winners == 1) return kAnswerOneColour | ColorOf(entries[s.index[candidate_of[0]]]);
  const uint32_t code = PackCode(winners);
  const uint32_t packed_words = 16u << code;
  const uint32_t words = packed_words + winners;
  if (s.blocks_begin - s.lists_end < words) return kCellSearched;
  s.blocks_begin -= words;
  uint32_t* block = s.region + s.blocks_begin;
  std::memset(block, 0, sizeof(uint32_t) * packed_words);
  for (uint32_t p = 0; p < static_cast<uint32_t>(kAnswerCellColours); ++p) {
    const uint32_t bit = p << code;
    block[bit >> 5] |= static_cast<uint32_t>(positions[p]) << (bit & 31);
  }
  for (uint32_t w = 0; w < winners; ++w) block[packed_words + w] = ColorOf(entries[s.index[candidate_of[w]]]);
  return s.blocks_begin << 3 | code;
}

// Makes the answers of cell `key` and returns its slot.
uint32_t BuildCell(AnswerState& s, uint32_t key) {
  const int red = static_cast<int>(key >> 10) << 3;
  const int green = static_cast<int>(key >> 5 & 31) << 3;
  const int blue = static_cast<int>(key & 31) << 3;
  uint32_t length = 0;
  const bool fits = Prune(s.palette.entries, BoxList(s, kBoxLevels - 1, red, green, blue), red, green, blue,
                          8, [&](uint32_t j) {
                            if (length == s.candidate_capacity) return false;
                            const PaletteEntry& e = s.palette.entries[j];
                            s.red[length] = e.red;
                            s.green[length] = e.green;
                            s.blue[length] = e.blue;
                            s.index[length++] = j;
                            return true;
                          });
  if (!fits) return s.cells[key] = kCellSearched;
  if (length == 1) return s.cells[key] = kAnswerOneColour | ColorOf(s.palette.entries[s.index[0]]);
  s.fill(AnswerCell{s.red, s.green, s.blue, static_cast<int32_t>(length), red, green, blue}, s.positions);
  return s.cells[key] = PackWinners(s);
}

// A colour of a searched cell: the first nearest entry of its 16-box's list.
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

}  // namespace

void StartAnswerState(AnswerState& s, PaletteView palette, AnswerFill fill, uint32_t region_words) {
  s.palette = palette;
  s.fill = fill;
  s.lists_end = 0;
  s.blocks_begin = region_words;
  std::memset(s.cells, 0xFF, sizeof(uint32_t) * kAnswerCells);
  std::memset(s.boxes, 0, sizeof(BoxSlot) * kBoxSlots);
  for (uint32_t c = 0; c < s.candidate_capacity; ++c) s.winner_of[c] = kNotWinner;
  for (int v = -255; v <= 510; ++v) {
    const uint32_t c = static_cast<uint32_t>(std::min(std::max(v, 0), 255));
    s.split_red[v + 255] = (c >> 3) << 26 | (c & 7) << 6;
    s.split_green[v + 255] = (c >> 3) << 21 | (c & 7) << 3;
    s.split_blue[v + 255] = (c >> 3) << 16 | (c & 7);
  }
}

__attribute__((noinline)) uint32_t ColourOfNewCell(AnswerState& s, uint32_t split) {
  const uint32_t key = split >> 16;
  uint32_t slot = s.cells[key];
  if (slot == kCellUnbuilt) slot = BuildCell(s, key);
  if (slot == kCellSearched) return SearchColour(s, split);
  return AnswerColour(s.region, slot, split & 0xFFFF);
}

}  // namespace kest
