// The plain models of the answer blocks' vector code (see answer_blocks.h):
// the fill, the pruning of a list in columns and the carry walk, one
// colour, entry or lane at a time. The tests hold every kernel set's versions to them
// and to the reference loops; without a set's own, the blocks run these.
#include <algorithm>
#include <cstdlib>

#include "pixel/answer_blocks.h"
#include "pixel/generic/answer_carry_walk.h"

namespace kest {
namespace {

// Works out in scalar loops which candidate wins each of a cell's 512 colours, which entries of a
// list can win somewhere in a box, and the carry walk over lanes. Filling and pruning both favour
// the first of equally near entries, so their results depend on list order. The positions a fill
// writes are what the small-cell functions read: one turns them into a mask of winners, another
// into packed ranks. No state is kept between calls; results go to the caller's arrays.
constexpr int32_t kCellColours = kAnswerCellColours;

// Lanes of one 32-bit value: the walk in plain C++.
struct Lanes32Plain {
  using Vec = int32_t;
  static constexpr int kWidth = 1;
  struct Chosen {
    uint32_t lanes[kAnswerLanes];
    void Put(int lane, uint32_t colour) { lanes[lane] = colour; }
    Vec Group(int g) const { return static_cast<int32_t>(lanes[g]); }
  };
  static Vec Load(const uint32_t* p) { return static_cast<int32_t>(*p); }
  static void Store(uint32_t* p, Vec v) { *p = static_cast<uint32_t>(v); }
  static Vec Splat(int32_t v) { return v; }
  static Vec Add(Vec a, Vec b) { return a + b; }
  static Vec Sub(Vec a, Vec b) { return a - b; }
  static Vec Min(Vec a, Vec b) { return a < b ? a : b; }
  static Vec Max(Vec a, Vec b) { return a > b ? a : b; }
  static Vec And(Vec a, Vec b) { return a & b; }
  static Vec Or(Vec a, Vec b) { return a | b; }
  template <int n>
  static Vec ShiftLeft(Vec a) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) << n);
  }
  template <int n>
  static Vec ShiftRight(Vec a) {
    // Shifted as unsigned, so zeros come in at the top: -1 shifted by 24 gives 255.
    return static_cast<int32_t>(static_cast<uint32_t>(a) >> n);
  }
};

}  // namespace

int32_t CarryLanesPlain(const AnswerLookup& lookup, AnswerLanes* lanes, int32_t from, int32_t steps) {
  return CarryLanesThroughAnswers<Lanes32Plain>(lookup, lanes, from, steps);
}

// Bit i is set when candidate i wins some colour, so positions must be below 32. Winners 0, 2 and
// 5 give 0x25.
uint32_t SmallCellWinnersPlain(const uint16_t* positions) {
  uint32_t seen = 0;
  for (int32_t p = 0; p < kCellColours; ++p) seen |= uint32_t{1} << positions[p];
  return seen;
}

void PackSmallCellPlain(const uint16_t* positions, const uint8_t* rank, uint32_t bits, uint32_t* block) {
  // Cleared first, because the packing below only ORs bits in.
  for (uint32_t word = 0; word < 16 * bits; ++word) block[word] = 0;
  for (uint32_t p = 0; p < static_cast<uint32_t>(kCellColours); ++p) {
    const uint32_t bit = p * bits;
    // Each field goes into a single word, so `bits` must divide 32 and ranks must fit in it. With
    // 2 bits, colour 17 starts at bit 34: word 1, shift 2.
    block[bit >> 5] |= static_cast<uint32_t>(rank[positions[p]]) << (bit & 31);
  }
}

void PruneColumnsPlain(const PruneColumns& columns, uint32_t count, const PruneBox& box, uint32_t* kept) {
  const int hi[3] = {box.red + box.side - 1, box.green + box.side - 1, box.blue + box.side - 1};
  const int lo[3] = {box.red, box.green, box.blue};
  const auto channels = [&](uint32_t i, int* c) {
    c[0] = columns.red[i];
    c[1] = columns.green[i];
    c[2] = columns.blue[i];
  };
  uint32_t best = 0;
  int best_farthest = 1 << 30;
  for (uint32_t i = 0; i < count; ++i) {
    int c[3];
    channels(i, c);
    int farthest = 0;
    // For a range 16..31, value 20 gives max(4, 11) = 11 and value 40 gives max(24, -9) = 24.
    for (int k = 0; k < 3; ++k) farthest += std::max(c[k] - lo[k], hi[k] - c[k]);
    if (farthest < best_farthest) {
      best_farthest = farthest;
      best = i;
    }
  }
  int a[3];
  channels(best, a);
  for (uint32_t w = 0; w < (count + 31) / 32; ++w) kept[w] = 0;
  for (uint32_t i = 0; i < count; ++i) {
    int b[3];
    channels(i, b);
    int most = 0;
    for (int k = 0; k < 3; ++k) {
      // With a = 20, b = 40 and range 16..31, the ends give -20 and 2: b is nearer at 31, so this
      // channel adds 2.
      most += std::max(std::abs(a[k] - lo[k]) - std::abs(b[k] - lo[k]),
                       std::abs(a[k] - hi[k]) - std::abs(b[k] - hi[k]));
    }
    // `best` scores 0 against itself and is kept; a later duplicate of it is dropped.
    if (most > 0 || (most == 0 && i <= best)) kept[i / 32] |= uint32_t{1} << (i % 32);
  }
}

void FillAnswerBytesPlain(const AnswerCell& cell, const uint8_t* table, uint8_t* bytes) {
  uint16_t positions[kCellColours];
  FillAnswersPlain(cell, positions);
  for (int32_t p = 0; p < kCellColours; ++p) bytes[p] = table[positions[p]];
}

void FillAnswersPlain(const AnswerCell& cell, uint16_t* positions) {
  int best[kCellColours];
  for (int32_t p = 0; p < kCellColours; ++p) best[p] = 1 << 30;
  for (int32_t i = 0; i < cell.count; ++i) {
    for (int32_t p = 0; p < kCellColours; ++p) {
      // The place p holds red, green and blue offsets in three bits each: p = 75 is 1, 1, 3.
      const int distance = std::abs(cell.red_lo + (p >> 6) - cell.red[i]) +
                           std::abs(cell.green_lo + (p >> 3 & 7) - cell.green[i]) +
                           std::abs(cell.blue_lo + (p & 7) - cell.blue[i]);
      // Strictly less, so the lowest index wins a tie. With no candidates, `positions` stays
      // unwritten.
      if (distance < best[p]) {
        best[p] = distance;
        positions[p] = static_cast<uint16_t>(i);
      }
    }
  }
}

}  // namespace kest
