// The carry mode's look-up of one colour in a cell's packed answers (the
// slot format is in pixel/answer_blocks.h), for its lanes and its single
// chains alike. The same answer as AnswerColour in fewer instructions: the
// winner's mask comes from a table by the slot's bits instead of
// (1 << bits) - 1, and its colour is read at block[~winner]. On the bundled
// photo at 256 entries the lanes' walk took a fifth fewer instructions.
// Internal to each including file, so a copy compiled for one instruction
// set is never merged with another's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kest {
namespace {

// The mask of a winner of `bits` bits (0, 1, 2, 4, 8 or 16; the other
// entries are never read).
alignas(64) constexpr uint32_t kWinnerMasks[32] = {0, 1, 3, 0, 0xF, 0, 0, 0,     0xFF,
                                                   0, 0, 0, 0, 0,   0, 0, 0xFFFF};

// The colour (0xRRGGBB) that a cell with answers, `slot` below
// kAnswerCellPending, gives its colour `place` (red << 6 | green << 3 |
// blue by the low 3 bits). A cell of one winner reads a word of its block
// through a mask of 0, as AnswerColour does.
__attribute__((always_inline)) inline uint32_t CarryAnswerColour(const uint32_t* region, uint32_t slot,
                                                                 uint32_t place) {
  const uint32_t bits = slot & 31;
  const uint32_t* block = region + (slot >> 5);
  const uint32_t bit = place * bits;
  const uint32_t winner = (block[bit >> 5] >> (bit & 31)) & kWinnerMasks[bits];
  return block[~static_cast<std::ptrdiff_t>(winner)];
}

}  // namespace
}  // namespace kest
