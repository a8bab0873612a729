// The answer blocks' cells (see answer_blocks.h): one call's state, the box
// tree and a cell's candidates (answer_candidates.cpp), and what a cell
// gives a colour the first time it is met (answer_cells.cpp). Shared by
// the nearest walk (answer_nearest.cpp) and the carry window
// (answer_carry.cpp); answer_blocks.cpp takes the memory.
#pragma once

#include <cstdint>

#include "kest/pixel.h"
#include "pixel/answer_blocks.h"
#include "pixel/colour_cells.h"

namespace kest {

// The cells of pixel/colour_cells.h.
constexpr int32_t kAnswerCells = kCellCount;
// Slots of cells not met yet, and of cells searched colour by colour.
constexpr uint32_t kCellUnbuilt = 0xFFFFFFFFu;
constexpr uint32_t kCellSearched = kAnswerCellPending;
static_assert(kCellUnbuilt > kCellSearched, "every slot from kAnswerCellPending on has no answers");

// Boxes of 128, 64, 32 and 16 colours a side.
constexpr int kBoxLevels = 4;
constexpr int32_t kBoxSlots = 8 + 64 + 512 + 4096;

struct BoxSlot {
  uint32_t first;        // in the region, or kWholePalette
  uint32_t length : 31;  // 0: not built yet
  // The list's channels follow its indices, in the pruning's columns (red,
  // green, blue, each length + 16 bytes, zeros past the list).
  uint32_t columns : 1;
};
static_assert(sizeof(BoxSlot) == 8, "two words a box");
constexpr uint32_t kWholePalette = 0xFFFFFFFFu;

struct AnswerState {
  PaletteView palette;
  AnswerFill fill;
  AnswerFillBytes fill_bytes;  // or null
  AnswerWinners small_winners;
  AnswerPack small_pack;
  // The nearest mode: packed slots flagged, byte blocks where they fit
  // (below byte_limit; none when it is 0); with byte blocks and a palette
  // of at most 256 entries, their colours in palette_table.
  bool nearest;
  const uint32_t* palette_colours;  // palette_table, or null
  uint32_t palette_table[256];
  // The same as AnswerLookup::pair_colours wants them.
  uint64_t pair_colours[512];
  // With palette_table: for each entry, the byte offset of a block that
  // gives it to all 512 colours, shared by every cell of that one candidate
  // (kNoSoleBlock until one needs it). Photos have thousands of such cells;
  // sharing their blocks keeps the walk's answers in the faster caches.
  uint32_t sole_block[256];
  // The candidate lists' pruning in the set's vectors, or null for the
  // plain rule; a list's channels in columns for it (zeros for 16 bytes
  // past the list), and the entries it keeps.
  AnswerPrune prune;
  uint8_t prune_red[kPruneColumnsMax + 16];
  uint8_t prune_green[kPruneColumnsMax + 16];
  uint8_t prune_blue[kPruneColumnsMax + 16];
  uint32_t prune_kept[kPruneColumnsMax / 32];
  uint32_t* cells;  // kAnswerCells slots
  BoxSlot* boxes;   // kBoxSlots
  // Blocks from region[0] up to blocks_end, box lists from lists_begin to
  // the region's end.
  uint32_t* region;
  uint32_t blocks_end;
  uint32_t lists_begin;
  uint32_t byte_limit;  // the nearest mode's byte blocks end below it
  // Box lists take at most the region's last third: with tens of thousands
  // of entries they would fill it all, and every cell would then be
  // searched pixel by pixel (35 times slower at 65,535 entries).
  uint32_t lists_floor;
  // No list takes more than a 64th of that third: with tens of thousands
  // of entries the top boxes' lists, barely pruned, would take it all and
  // leave the deeper boxes, whose lists are short, none (65,535 random
  // entries on a 256 x 256 noise frame: every cell then pruned its list
  // from the whole palette). Such a box keeps its parent's list.
  uint32_t list_cap;
  // One cell's candidates: their channels and entry indices, and for each
  // its place among the cell's winners (kNotWinner when it wins nowhere).
  uint8_t* red;
  uint8_t* green;
  uint8_t* blue;
  uint32_t* index;
  uint16_t* winner_of;
  uint32_t candidate_capacity;
  // A channel value v (-255..510, at [v + 255]) clamped to 0..255 and split:
  // the cell key's bits in the high half, the place in the block's in the low.
  uint32_t split_red[766];
  uint32_t split_green[766];
  uint32_t split_blue[766];
  uint16_t positions[kAnswerCellColours];
};
constexpr uint16_t kNotWinner = 0xFFFF;
constexpr uint32_t kNoSoleBlock = 0xFFFFFFFFu;

// The state over memory taken by the caller, with every cell not met yet.
// `region_words` from 1 to 2^27; `byte_blocks` only with `nearest`.
void StartAnswerState(AnswerState& s, PaletteView palette, AnswerFill fill, AnswerPrune prune, bool nearest,
                      bool byte_blocks, uint32_t region_words);

inline uint32_t ColorOf(const PaletteEntry& e) {
  return static_cast<uint32_t>(e.blue) | static_cast<uint32_t>(e.green) << 8 |
         static_cast<uint32_t>(e.red) << 16;
}

// The candidates of cell `key` (answer_candidates.cpp), into the state's
// channels and indices, `length` of them; false when they are more than
// its capacity. A colour of a searched cell: the first nearest entry of
// its 16-box's list.
bool CellCandidates(AnswerState& s, uint32_t key, uint32_t* length);
uint32_t SearchColour(AnswerState& s, uint32_t split);

// The colour that the cell of `split` (a sum of the split tables) gives it:
// the cell's answers made first when it has none yet, or a search when it
// gets none. Out of line: the loops call it once for each cell's first
// colour, and for the colours of searched cells.
uint32_t ColourOfNewCell(AnswerState& s, uint32_t split);

inline uint32_t SplitColour(const AnswerState& s, int red, int green, int blue) {
  return s.split_red[red + 255] + s.split_green[green + 255] + s.split_blue[blue + 255];
}

// The two modes over the state, as the reference loops would rewrite the
// pixels: the nearest walk (answer_nearest.cpp), with the set's run where
// it has one; the carry mode's windows of lanes (answer_carry.cpp) over
// `originals` and `colours`, kAnswerLanes * kAnswerLaneSegment each.
void NearestWalk(AnswerState& s, AnswerNearestRun run, Pixel* pixels, int32_t count);
void CarryWindows(AnswerState& s, AnswerCarryRun run, uint32_t* originals, uint32_t* colours, Pixel* pixels,
                  int32_t count);

}  // namespace kest
