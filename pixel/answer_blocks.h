// Answer blocks: for each cell of 8 x 8 x 8 colours that a pixel (or, in the
// carry mode, a pixel with its carry added) lands in, the entry chosen for
// every one of the cell's 512 colours, worked out once per call the first
// time the cell is met; the pixel loops then only look answers up. The one
// engine of both reduction modes for every frame and palette size the
// dispatch gives it, and the same bytes as the reference loops.
//
// A cell's candidates (the entries that can be chosen somewhere in it, in
// index order) come from a tree of boxes of 128, 64, 32 and 16 colours a
// side, each box's list pruned from its parent's by one exact rule
// (answer_pruning.h). A running strict-less minimum over the candidates, in
// index order, gives each of the 512 colours its first nearest candidate:
// the reference's answer (AnswerFill, in vectors per kernel set). Only the
// candidates that win somewhere are kept, as the cell's winners:
// - one winner: the cell's block is that colour alone, one word;
// - more: the winners' colours and, for each of the 512 colours, its
//   winner's place packed at 1, 2, 4, 8 or 16 bits (2, 4, 16, 256 or at
//   most 512 winners); one multiply, shift and mask serves every size, the
//   single colour too (0 bits).
// Box lists and blocks share one region, the lists growing from its start
// and the blocks from its end; a cell or list that finds no room left is
// still served exactly: a cell's colours searched over its 16-box's list, a
// box on its parent's list.
//
// Memory, per call, freed before it returns (AllocateKernelScratch), under
// kMaxAnswerScratchBytes (8 MiB) in all: the region, 128 KiB of cell slots,
// 37 KiB of box slots, 9 bytes per candidate of one cell (at most 65535:
// 576 KiB) and for the carry mode a window of kAnswerLanes x
// kAnswerLaneSegment pixels and their colours (520 KiB).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kest/pixel.h"
#include "pixel/prune_columns.h"

namespace kest {

// A cell's candidates for a fill: colours in index order, and the cell's
// lowest colour (each channel a multiple of 8).
struct AnswerCell {
  const uint8_t* red;
  const uint8_t* green;
  const uint8_t* blue;
  int32_t count;  // 1..kMaxCellCandidates
  int red_lo;
  int green_lo;
  int blue_lo;
};

constexpr int32_t kMaxCellCandidates = 65535;
// The colours of a cell, and so the answers of its block.
constexpr int32_t kAnswerCellColours = 512;

// Writes, for each colour (red_lo + i, green_lo + j, blue_lo + k) at
// positions[i << 6 | j << 3 | k], the position in the cell's list of its
// first candidate at the least distance. `positions` need not be aligned.
using AnswerFill = void (*)(const AnswerCell& cell, uint16_t* positions);

// The fill in plain C++: the model the vector fills are tested against
// (their own files are in pixel/x86/, listed in x86_kernels.h).
void FillAnswersPlain(const AnswerCell& cell, uint16_t* positions);

// The same choice for a cell of at most kSmallCell candidates, written for
// each colour as table[its position], a byte a colour (512 bytes at
// `bytes`, which need not be aligned): the nearest mode's byte block of a
// small cell, made from the fill's registers with no positions between.
using AnswerFillBytes = void (*)(const AnswerCell& cell, const uint8_t* table, uint8_t* bytes);
void FillAnswerBytesPlain(const AnswerCell& cell, const uint8_t* table, uint8_t* bytes);

// For a cell of at most kSmallCell candidates, from a fill's positions: the
// candidates that win somewhere (bit c for candidate c), and the packing of
// each colour's winner, rank[positions[p]], at bit p * bits (bits 1, 2, 4
// or 8) of `block` (512 * bits / 32 words). Plain models here, each set's
// in pixel/x86/.
constexpr int32_t kSmallCell = 16;
using AnswerWinners = uint32_t (*)(const uint16_t* positions);
using AnswerPack = void (*)(const uint16_t* positions, const uint8_t* rank, uint32_t bits, uint32_t* block);
uint32_t SmallCellWinnersPlain(const uint16_t* positions);
void PackSmallCellPlain(const uint16_t* positions, const uint8_t* rank, uint32_t bits, uint32_t* block);

// The candidate lists' pruning in vectors: pixel/prune_columns.h.

// A cell's slot, keyed red << 10 | green << 5 | blue by each channel's top
// 5 bits:
// - kAnswerCellPending and above: no answers to look up (not met yet, or
//   searched colour by colour);
// - otherwise (word << 5 | bits): the cell's block at region[word], colour
//   p's winner at bit p * bits (bits 0, 1, 2, 4, 8 or 16), and winner w's
//   colour (0xRRGGBB) at region[word - 1 - w], before the block. A block
//   of 0 bits (one winner) is read at region[word] all the same, through a
//   mask of 0: the region keeps a word past its last block.
// In the nearest mode, whose lookups are its whole cost, a cell of at most
// 256 candidates takes a block of a byte a colour while the region has room
// (fewer instructions a pixel than the packed form: on photos the packed
// lookups made the mode 1.6 times slower); its slot is then the byte
// offset b of its answers in the region. With a palette of at most 256
// entries colour p's entry is at byte b + p, its colour in the lookup's
// `colours`; beyond, colour p's candidate is at byte b + p and candidate
// c's colour at byte b - 4 - 4c. With at most 256 entries, the cells of
// one candidate share that entry's block of 512 equal bytes. The
// mode's packed slots carry
// kAnswerPackedFlag. Byte blocks take at most the region's first half,
// so that on frames of many cells the rest still find room packed; or none
// (AnswerOptions::byte_blocks false), every cell packed from the start.
// Look-ups go through AnswerColour and ByteAnswerColour
// (pixel/generic/answer_lookup.h).
constexpr uint32_t kAnswerCellPending = 0xFFFFFFFEu;
constexpr uint32_t kAnswerPackedFlag = 0x80000000u;
struct AnswerLookup {
  const uint32_t* cells;
  const uint32_t* region;
  const uint32_t* colours;  // the nearest mode's entry colours, or null
  // The nearest mode without byte blocks: every slot with answers packed
  // (AnswerOptions::byte_blocks false), so a set's run can take them in
  // its fastest steps.
  bool every_cell_packed = false;
  // With `colours`: entry i's colour at [i], and shifted to the high half
  // at [256 + i], so that a run taking two pixels in one 64-bit word ORs
  // each answer into its place; or null.
  const uint64_t* pair_colours = nullptr;
};

// Rewrites pixels from the first on, for as long as every pixel falls in a
// cell with answers, as the plain loop would; returns how many it rewrote,
// from 0 to `count`.
using AnswerNearestRun = int32_t (*)(const AnswerLookup& lookup, Pixel* pixels, int32_t count);

// The carry mode's chains, kAnswerLanes at a time: lane c walks its own
// segment of the frame, step t being its t-th pixel, with the pixels laid
// out step by step, [t * kAnswerLanes + c], so that a step reads and writes
// one row.
constexpr int kAnswerLanes = 16;
// A window's segments are this long (shorter in a frame's last window, and
// frames of fewer than kAnswerLanes * 64 pixels walk one plain chain).
constexpr int32_t kAnswerLaneSegment = 4160;
struct AnswerLanes {
  const uint32_t* originals;  // the pixels as they were read
  uint32_t* colours;          // the colour chosen for each, 0xRRGGBB
  // What each lane carries into its next step, per channel: the pixel's own
  // value minus the colour chosen for it (-255..255).
  int32_t carry_red[kAnswerLanes];
  int32_t carry_green[kAnswerLanes];
  int32_t carry_blue[kAnswerLanes];
};

// Walks every lane from step `from` on, as the plain chain would, up to
// `steps` or to the first step at which a lane's pixel, carry added, falls
// in a cell without answers; returns the first step not taken, with the
// carries as that step receives them.
using AnswerCarryRun = int32_t (*)(const AnswerLookup& lookup, AnswerLanes* lanes, int32_t from,
                                   int32_t steps);

// The walk in plain C++: the model the vector sets' runs are tested against.
int32_t CarryLanesPlain(const AnswerLookup& lookup, AnswerLanes* lanes, int32_t from, int32_t steps);

enum class AnswerMode { kNearest, kCarry };

// The most a call holds at once, the region and the rest together.
constexpr std::size_t kMaxAnswerScratchBytes = std::size_t{8} << 20;

struct AnswerOptions {
  AnswerFill fill;
  // A small cell's winners and packing; null: the plain models.
  AnswerWinners winners = nullptr;
  AnswerPack pack = nullptr;
  // The nearest mode's pixels in vectors where every cell they fall in has
  // its answers; null: the plain loop alone.
  AnswerNearestRun nearest_run = nullptr;
  // The carry mode's chains in lanes; null: CarryLanesPlain.
  AnswerCarryRun carry_run = nullptr;
  // The region's size in bytes, lowered by tests to reach the paths of a
  // full region; 0 for the most the bound allows.
  std::size_t region_bytes = 0;
  // The candidate lists' pruning in vectors; null: the plain rule.
  AnswerPrune prune = nullptr;
  // The nearest mode's byte blocks while the region has room (the fewest
  // instructions a pixel); false: every cell packed from the start, for
  // frames of nearly a cell a pixel (noise), where byte blocks would take
  // the region before most cells are met and leave the rest searched
  // colour by colour, and whose lookups miss the caches either way (the
  // smaller blocks miss less: 1.5 times faster at 256 entries, 5 times at
  // 4096). The dispatch's table says which. The carry mode packs always.
  bool byte_blocks = true;
  // The nearest mode's byte blocks of small cells filled as bytes at once;
  // null: filled as positions, then packed.
  AnswerFillBytes fill_bytes = nullptr;
};

// Rewrites the image as ReduceNearest or ReduceCarry would, byte for byte,
// and returns true; or returns false, with the image untouched, when its
// memory cannot be had.
bool ReduceByAnswerBlocks(PaletteView palette, PixelImage image, AnswerMode mode,
                          const AnswerOptions& options) noexcept;

}  // namespace kest
