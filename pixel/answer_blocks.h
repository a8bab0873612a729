// Answer blocks: for each cell of 8 x 8 x 8 colours that a pixel (or, in the
// carry mode, a pixel with its carry added) lands in, the entry chosen for
// every one of the cell's 512 colours, filled once per call the first time
// the cell is met; the pixel loops then only look answers up. Used by both
// reduction modes from some tens of entries on, for any palette size, and
// the same bytes as the reference loops.
//
// How a cell's block is filled: the cell's candidates (the entries that can
// be chosen somewhere in it, in index order) come from a tree of boxes of
// 128, 64, 32 and 16 colours a side, each box's list pruned from its
// parent's (the root's parent is the whole palette), the cell's from its
// 16-box's. Then a running strict-less minimum over the candidates, in index
// order, gives each of the 512 colours its first nearest candidate: the
// reference's answer. The vector code is passed in by the caller (the
// kernel set's, see pixel/x86/): that fill (AnswerFill) and the mapping of
// small cells' blocks (AnswerMapSmall), the nearest mode's lookups of
// pixels whose cells have their blocks (AnswerNearestRun), and the carry
// mode's chains in lanes (AnswerCarryRun); each has a plain model here.
//
// The cell and the place in its block come from each channel's top 5 and
// low 3 bits, in the plain loops by shifts and masks folded into three
// small tables (one per channel, which also clamp the carry mode's sums):
// no pext, so no BMI2 is needed and CPUs where pext is slow (microcoded on
// AMD before Zen 3) run the same code at the same speed.
//
// Memory, per call, freed before it returns (AllocateKernelScratch):
// - answer blocks, kMaxAnswerBytes (4 MiB): 512 bytes a cell up to 256
//   entries (the entry's index), 1 KiB up to 65536 (16-bit index), 2 KiB
//   beyond (the entry's colour itself);
// - box lists, at most kMaxListEntries 32-bit indices (2 MiB);
// - 128 KiB of cell slots, 37 KiB of box slots, 11 KiB of tables, 4 bytes
//   per entry (colours) up to 65536 entries (256 KiB), 7 bytes per
//   candidate of one cell (at most 65535: 448 KiB), and for the carry mode
//   a window of kAnswerLanes x kAnswerLaneSegment pixels and their colours
//   (520 KiB).
// That is under 8 MiB in all (kMaxAnswerScratchBytes). A cell beyond the
// block cap, or whose candidates exceed 65535, is searched pixel by pixel
// over its 16-box's list; a box beyond the list cap uses its parent's list;
// without the memory for the rest the call declines and the caller's own
// path runs. Every one of these gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kest/pixel.h"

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

// A block of 8-bit answers from a fill's positions when the cell has at most
// kSmallCell candidates (most cells have a few): block[p] =
// table[positions[p]] for the 512 colours, `table` holding the candidates'
// entry indices.
constexpr int32_t kSmallCell = 16;
using AnswerMapSmall = void (*)(const uint16_t* positions, const uint8_t* table, uint8_t* block);
void MapSmallAnswersPlain(const uint16_t* positions, const uint8_t* table, uint8_t* block);

// What the nearest mode's pixel loop reads: for each cell (keyed red << 10
// | green << 5 | blue by each channel's top 5 bits) the offset of its block
// in `answers`, or kAnswerCellPending and above for a cell without one yet;
// in the block, at red << 6 | green << 3 | blue by the low 3 bits, the
// answer: the entry's index (answer_bytes 1 or 2; its colour, 0xRRGGBB, in
// `colors`) or the colour itself (answer_bytes 4). At least 4 bytes past
// the last block can be read.
struct AnswerLookup {
  const uint32_t* cells;
  const void* answers;
  const uint32_t* colors;
  int answer_bytes;
};
constexpr uint32_t kAnswerCellPending = 0xFFFFFFFEu;

// Rewrites pixels from the first on, a vector of them at a time, for as
// long as every pixel of the next vector falls in a cell with a block, as
// the plain loop would; returns how many it rewrote, from 0 to `count`.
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
// in a cell without a block; returns the first step not taken, with the
// carries as that step receives them.
using AnswerCarryRun = int32_t (*)(const AnswerLookup& lookup, AnswerLanes* lanes, int32_t from,
                                   int32_t steps);

// The walk in plain C++: the model the vector sets' runs are tested against.
int32_t CarryLanesPlain(const AnswerLookup& lookup, AnswerLanes* lanes, int32_t from, int32_t steps);

enum class AnswerMode { kNearest, kCarry };

constexpr std::size_t kMaxAnswerBytes = std::size_t{4} << 20;
constexpr uint32_t kMaxListEntries = uint32_t{1} << 19;
// The most a call holds at once, the blocks above and the rest together.
constexpr std::size_t kMaxAnswerScratchBytes = std::size_t{8} << 20;

struct AnswerOptions {
  AnswerFill fill;
  // Look at a sample of the frame first and decline frames whose colours
  // spread over too many cells (noise), and frames too small to pay back
  // the blocks. Tests turn it off to hold every input to the reference.
  bool sample = true;
  // Caps, lowered by tests to reach the paths beyond them; 0 for the default.
  uint32_t max_blocks = 0;
  uint32_t max_list_entries = 0;
  // The nearest mode's pixels in vectors where every cell they fall in has
  // its block; null: the plain loop alone.
  AnswerNearestRun nearest_run = nullptr;
  // The carry mode's chains in lanes; null: CarryLanesPlain.
  AnswerCarryRun carry_run = nullptr;
  // The mapping of small cells' blocks; null: MapSmallAnswersPlain.
  AnswerMapSmall map_small = nullptr;
};

// Rewrites the image as ReduceNearest or ReduceCarry would, byte for byte,
// and returns true; or returns false, with the image untouched, when it
// declines (by the sample, or for want of memory).
bool ReduceByAnswerBlocks(PaletteView palette, PixelImage image, AnswerMode mode,
                          const AnswerOptions& options) noexcept;

}  // namespace kest
