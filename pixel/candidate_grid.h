// Palette entries laid out for vector search, and a grid of RGB cells that
// lists, for each cell, the only entries that can be nearest to a colour in
// it. Built once per call, released at its end; plain data and out-of-line
// functions only, so the vector files of every instruction set can share it
// without sharing code compiled for one of them.
#pragma once

#include <cstdint>

#include "kest/pixel.h"
#include "pixel/colour_cells.h"
#include "pixel/prune_columns.h"

namespace kest {

// Sixteen palette entries in columns. Channels are stored times 64, so that
// the distance comes out times 64 and a slot's `bias` (its position within a
// run of 64 slots, 0..63) can be added to make one 16-bit key whose minimum
// is the least distance at the lowest position. Padding slots have channels 0
// and bias 0xFFFF: a saturating add makes their key the largest there is.
struct EntryBlock {
  static constexpr int kSlots = 16;
  int16_t red[kSlots];
  int16_t green[kSlots];
  int16_t blue[kSlots];
  uint16_t bias[kSlots];
  uint16_t index[kSlots];  // the entry's index in the palette
};

// A run of entries in increasing palette index.
struct CandidateList {
  const EntryBlock* blocks;
  int32_t block_count;
  int32_t length;  // entries, not counting padding
};

// A cell's candidates (the cells of pixel/colour_cells.h), filled in the
// first time a colour of the cell is searched. `length` 0 means not built
// yet.
struct GridCell {
  uint32_t first_block;
  uint32_t length;
};

struct CandidateGrid {
  PaletteView palette;
  CandidateList whole;  // every entry, the first blocks of `pool`
  GridCell* cells;      // kCellCount of them, or null when made without cells
  EntryBlock* pool;
  uint32_t pool_used;      // blocks
  uint32_t pool_capacity;  // blocks
  // The kernel set's vector pruning over the palette's channels in columns,
  // made once per grid, and the bits it keeps for one cell; null `prune` when
  // the set has none (or the columns' memory could not be had): the plain
  // rule, the same lists.
  AnswerPrune prune;
  PruneColumns columns;
  uint32_t* kept;
};

// Upper bound of the block pool: beyond it, cells fall back to the whole
// palette. 16384 blocks of 160 bytes, 2.5 MiB, plus the whole palette.
constexpr uint32_t kMaxCellPoolBlocks = 16384;

// Lays out `palette` (1..kMaxVectorPalette entries, see
// pixel/kernel_limits.h) for search, with a grid of cells when `with_cells`,
// whose lists `prune` (a kernel set's answer_prune, or null for the plain
// rule) builds. Returns false, with nothing held, when the memory cannot be
// had. Never throws.
bool CreateCandidateGrid(PaletteView palette, bool with_cells, AnswerPrune prune,
                         CandidateGrid* grid) noexcept;

void DestroyCandidateGrid(CandidateGrid* grid) noexcept;

// Fills in `cell` (whose `length` is 0) from the palette: the entries that
// the answer blocks' pruning rule (pixel/answer_pruning.h) keeps for the
// cell's box, which are all that can be nearest to a colour of it, in index
// order. When the pool is
// full the cell gets the whole palette instead, which is always right.
void BuildGridCell(CandidateGrid* grid, int32_t cell) noexcept;

}  // namespace kest
