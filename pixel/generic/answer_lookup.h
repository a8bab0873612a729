// The look-up of one colour in a cell's answers (the slot format is in
// pixel/answer_blocks.h), shared by the plain loops and every kernel set's
// runs. Internal to each including file, so a copy compiled for one
// instruction set is never merged with another's.
#pragma once

#include <cstdint>

#include "pixel/answer_blocks.h"

namespace kest {
namespace {

// The colour (0xRRGGBB) that a cell with answers gives its colour `place`
// (red << 6 | green << 3 | blue by the low 3 bits); `slot` is below
// kAnswerCellPending.
__attribute__((always_inline)) inline uint32_t AnswerColour(const uint32_t* region, uint32_t slot,
                                                            uint32_t place) {
  if (slot >= kAnswerOneColour) return slot & 0xFFFFFFu;
  const uint32_t code = slot & 7;
  const uint32_t* block = region + (slot >> 3);
  const uint32_t bit = place << code;
  const uint32_t mask = (2u << ((1u << code) - 1)) - 1;
  const uint32_t winner = (block[bit >> 5] >> (bit & 31)) & mask;
  return block[(16u << code) + winner];
}

}  // namespace
}  // namespace kest
