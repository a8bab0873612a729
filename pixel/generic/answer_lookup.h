// The look-up of one colour in a cell's answers (the slot format is in
// pixel/answer_blocks.h), shared by the plain loops and every kernel set's
// runs. Internal to each including file, so a copy compiled for one
// instruction set is never merged with another's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pixel/answer_blocks.h"

namespace kest {
namespace {

// The colour (0xRRGGBB) that a cell with answers gives its colour `place`
// (red << 6 | green << 3 | blue by the low 3 bits); `slot` is below
// kAnswerCellPending.
// No branch: a cell of one winner reads a word of its block through a mask
// of 0, so winner 0 (a branch on the kind of cell costs more on photos,
// whose pixels go from one kind to the other at random). The winner's mask
// comes from a table by the slot's bits rather than (1 << bits) - 1, and
// its colour is read at block[~winner]: in the carry mode's lanes, which
// look up every pixel this way, a step took 15 instructions instead of 21.
alignas(64) constexpr uint32_t kWinnerMasks[32] = {0, 1, 3, 0, 0xF, 0, 0, 0,     0xFF,
                                                   0, 0, 0, 0, 0,   0, 0, 0xFFFF};

__attribute__((always_inline)) inline uint32_t AnswerColour(const uint32_t* region, uint32_t slot,
                                                            uint32_t place) {
  const uint32_t bits = slot & 31;
  const uint32_t* block = region + (slot >> 5);
  const uint32_t bit = place * bits;
  const uint32_t winner = (block[bit >> 5] >> (bit & 31)) & kWinnerMasks[bits];
  return block[~static_cast<std::ptrdiff_t>(winner)];
}

// The colour that a cell with byte answers (the nearest mode's slot below
// kAnswerPackedFlag) gives its colour `place`; kGlobal: the lookup's
// `colours` are given (the answers are entry indices).
template <bool kGlobal>
__attribute__((always_inline)) inline uint32_t ByteColour(const AnswerLookup& lookup, uint32_t slot,
                                                          std::size_t place) {
  const uint8_t* block = reinterpret_cast<const uint8_t*>(lookup.region) + slot;
  const std::size_t answer = block[place];
  if (kGlobal) return lookup.colours[answer];
  uint32_t colour;
  std::memcpy(&colour, block - 4 - 4 * answer, sizeof colour);
  return colour;
}

__attribute__((always_inline)) inline uint32_t ByteAnswerColour(const AnswerLookup& lookup, uint32_t slot,
                                                                uint32_t place) {
  return lookup.colours != nullptr ? ByteColour<true>(lookup, slot, place)
                                   : ByteColour<false>(lookup, slot, place);
}

// The nearest mode's colour for a slot below kAnswerCellPending: byte
// answers, or packed ones (the slot flagged), in line: on noise most cells
// end up packed, on photos nearly none, so the branch is rarely mispredicted.
template <bool kGlobal>
__attribute__((always_inline)) inline uint32_t NearestColour(const AnswerLookup& lookup, uint32_t slot,
                                                             uint32_t place) {
  if (__builtin_expect(slot >= kAnswerPackedFlag, 0)) {
    return AnswerColour(lookup.region, slot & ~kAnswerPackedFlag, place);
  }
  return ByteColour<kGlobal>(lookup, slot, place);
}

}  // namespace
}  // namespace kest
