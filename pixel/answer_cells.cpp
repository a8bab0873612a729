// The answer blocks' cells: one call's state, and a cell's answers from its
// candidates (answer_candidates.cpp): the fill, and the winners packed into
// a block, a byte block, or the shared block of a cell of one candidate.
// See answer_blocks.h.
#include "pixel/answer_cells.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pixel/generic/answer_lookup.h"

namespace kest {
namespace {

// The fewest bits of 1, 2, 4, 8 and 16 that hold `winners` places (2..512).
inline uint32_t PackBits(uint32_t winners) {
  if (winners <= 2) return 1;
  if (winners <= 4) return 2;
  if (winners <= 16) return 4;
  if (winners <= 256) return 8;
  return 16;
}

// A block of `words` after the blocks so far, from region[*at] on; false
// when the lists have taken the room. Blocks grow toward higher addresses,
// in the order the cells are met: lookups that go from a cell to the next
// one met then run with the hardware's prefetching (growing downward the
// nearest mode was a sixth slower on photos).
inline bool TakeBlock(AnswerState& s, uint32_t words, uint32_t* at) {
  if (s.lists_begin - s.blocks_end < words) return false;
  *at = s.blocks_end;
  s.blocks_end += words;
  return true;
}

// A byte block: the same below byte_limit, its last `answer_words` starting
// a cache line of 64 bytes, so that its answers span 8 lines, not 9.
inline bool TakeAlignedBlock(AnswerState& s, uint32_t words, uint32_t answer_words, uint32_t* at) {
  const uint32_t answers = (s.blocks_end + (words - answer_words) + 15) & ~uint32_t{15};
  const uint32_t limit = std::min(s.lists_begin, s.byte_limit);
  if (answers > limit || limit - answers < answer_words) return false;
  *at = answers - (words - answer_words);
  s.blocks_end = answers + answer_words;
  return true;
}

inline uint32_t OneColour(AnswerState& s, uint32_t colour) {
  uint32_t at;
  if (!TakeBlock(s, 1, &at)) return kCellSearched;
  s.region[at] = colour;
  return (at + 1) << 5;
}

// The winners' places of 32 / kBits colours a word, colour p's at bit
// p * kBits: `rank` gives each candidate's place among the winners.
template <uint32_t kBits>
void PackPlaces(const uint16_t* positions, const uint16_t* rank, uint32_t* block) {
  constexpr uint32_t kPerWord = 32 / kBits;
  for (uint32_t word = 0; word < 16 * kBits; ++word) {
    const uint16_t* at = positions + word * kPerWord;
    uint32_t packed = 0;
    for (uint32_t k = 0; k < kPerWord; ++k) packed |= static_cast<uint32_t>(rank[at[k]]) << (k * kBits);
    block[word] = packed;
  }
}

// Which candidates win somewhere, as their places among the winners
// (`rank`) and the winners in order (`candidate_of`); returns how many.
// Up to 64 candidates (nearly every cell) by a mask of the positions seen,
// whose bits are independent; beyond, by marking each candidate in
// s.winner_of the first time it is seen.
uint32_t FindWinners(AnswerState& s, uint32_t length, uint16_t* small_rank, uint16_t* candidate_of,
                     const uint16_t** rank) {
  const uint16_t* positions = s.positions;
  uint32_t winners = 0;
  if (length <= 64) {
    uint64_t seen[4] = {0, 0, 0, 0};
    for (int32_t p = 0; p < kAnswerCellColours; p += 4) {
      for (int k = 0; k < 4; ++k) seen[k] |= uint64_t{1} << positions[p + k];
    }
    for (uint64_t rest = seen[0] | seen[1] | seen[2] | seen[3]; rest != 0; rest &= rest - 1) {
      const auto c = static_cast<uint16_t>(__builtin_ctzll(rest));
      small_rank[c] = static_cast<uint16_t>(winners);
      candidate_of[winners++] = c;
    }
    *rank = small_rank;
    return winners;
  }
  uint16_t* winner_of = s.winner_of;
  for (int32_t p = 0; p < kAnswerCellColours; ++p) {
    const uint16_t c = positions[p];
    if (winner_of[c] == kNotWinner) {
      winner_of[c] = static_cast<uint16_t>(winners);
      candidate_of[winners++] = c;
    }
  }
  *rank = winner_of;
  return winners;
}

// The cell's slot from the fill's positions over its `length` candidates:
// a block of its winners at the region's end, or kCellSearched when the
// region has no room for it.
// The same for a cell of at most kSmallCell candidates, with the set's
// vector code: nearly every cell.
uint32_t PackSmallCellWinners(AnswerState& s) {
  const uint32_t seen = s.small_winners(s.positions);
  uint8_t rank[kSmallCell] = {};
  uint32_t candidate_of[kSmallCell];
  uint32_t winners = 0;
  for (uint32_t rest = seen; rest != 0; rest &= rest - 1) {
    const auto c = static_cast<uint32_t>(__builtin_ctz(rest));
    rank[c] = static_cast<uint8_t>(winners);
    candidate_of[winners++] = c;
  }
  const PaletteEntry* entries = s.palette.entries;
  uint32_t slot = kCellSearched;
  if (winners == 1) {
    slot = OneColour(s, ColorOf(entries[s.index[candidate_of[0]]]));
  } else {
    const uint32_t bits = PackBits(winners);
    uint32_t at;
    if (!TakeBlock(s, winners + 16 * bits, &at)) return kCellSearched;
    uint32_t* block = s.region + at + winners;
    s.small_pack(s.positions, rank, bits, block);
    for (uint32_t w = 0; w < winners; ++w) *(block - 1 - w) = ColorOf(entries[s.index[candidate_of[w]]]);
    slot = (at + winners) << 5 | bits;
  }
  if (s.nearest && slot != kCellSearched) slot |= kAnswerPackedFlag;
  return slot;
}

uint32_t PackWinners(AnswerState& s, uint32_t length) {
  if (length <= static_cast<uint32_t>(kSmallCell)) return PackSmallCellWinners(s);
  uint16_t small_rank[64];
  uint16_t candidate_of[kAnswerCellColours];
  const uint16_t* rank = nullptr;
  const uint32_t winners = FindWinners(s, length, small_rank, candidate_of, &rank);
  const PaletteEntry* entries = s.palette.entries;
  uint32_t slot = kCellSearched;
  if (winners == 1) {
    slot = OneColour(s, ColorOf(entries[s.index[candidate_of[0]]]));
    if (s.nearest && slot != kCellSearched) slot |= kAnswerPackedFlag;
  } else {
    const uint32_t bits = PackBits(winners);
    const uint32_t packed_words = 16 * bits;
    uint32_t at;
    if (TakeBlock(s, winners + packed_words, &at)) {
      uint32_t* block = s.region + at + winners;
      switch (bits) {
        case 1:
          PackPlaces<1>(s.positions, rank, block);
          break;
        case 2:
          PackPlaces<2>(s.positions, rank, block);
          break;
        case 4:
          PackPlaces<4>(s.positions, rank, block);
          break;
        case 8:
          PackPlaces<8>(s.positions, rank, block);
          break;
        default:
          PackPlaces<16>(s.positions, rank, block);
          break;
      }
      for (uint32_t w = 0; w < winners; ++w) *(block - 1 - w) = ColorOf(entries[s.index[candidate_of[w]]]);
      slot = (at + winners) << 5 | bits;
      if (s.nearest) slot |= kAnswerPackedFlag;
    }
  }
  if (rank == s.winner_of) {
    for (uint32_t w = 0; w < winners; ++w) s.winner_of[candidate_of[w]] = kNotWinner;
  }
  return slot;
}

// The nearest mode's block of a byte a colour: for a palette of at most 256
// entries each colour's entry index; otherwise, for a cell of at most 256
// candidates, the fill's positions as they are and every candidate's colour
// before them (no search for the winners: the mode's cells are many and
// each is met by few pixels). False when the region has no room.
bool MakeByteBlock(AnswerState& s, uint32_t key, uint32_t length) {
  if (s.palette_colours != nullptr) {
    // Entry indices, their colours in the palette's table.
    uint32_t at;
    if (!TakeAlignedBlock(s, kAnswerCellColours / 4, kAnswerCellColours / 4, &at)) return false;
    const uint16_t* positions = s.positions;
    const uint32_t* index = s.index;
    if (length <= static_cast<uint32_t>(kSmallCell)) {
      uint8_t table[kSmallCell] = {};
      for (uint32_t c = 0; c < length; ++c) table[c] = static_cast<uint8_t>(index[c]);
      s.small_pack(positions, table, 8, s.region + at);
    } else {
      auto* bytes = reinterpret_cast<uint8_t*>(s.region + at);
      for (int32_t p = 0; p < kAnswerCellColours; ++p) bytes[p] = static_cast<uint8_t>(index[positions[p]]);
    }
    s.cells[key] = at * 4;
    return true;
  }
  uint32_t at;
  if (length > 256 || !TakeAlignedBlock(s, length + kAnswerCellColours / 4, kAnswerCellColours / 4, &at))
    return false;
  uint32_t* colours = s.region + at + length;
  const uint16_t* positions = s.positions;
  if (length <= static_cast<uint32_t>(kSmallCell)) {
    constexpr uint8_t kSame[kSmallCell] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    s.small_pack(positions, kSame, 8, colours);
  } else {
    auto* bytes = reinterpret_cast<uint8_t*>(colours);
    for (int32_t p = 0; p < kAnswerCellColours; ++p) bytes[p] = static_cast<uint8_t>(positions[p]);
  }
  const PaletteEntry* entries = s.palette.entries;
  for (uint32_t c = 0; c < length; ++c) *(colours - 1 - c) = ColorOf(entries[s.index[c]]);
  s.cells[key] = (at + length) * 4;
  return true;
}

// MakeByteBlock's block for a cell of 2 to kSmallCell candidates, filled
// as bytes at once by the set's AnswerFillBytes (no positions). False when
// the region has no room.
bool FillByteBlock(AnswerState& s, uint32_t key, uint32_t length, const AnswerCell& cell) {
  const uint32_t* index = s.index;
  uint8_t table[kSmallCell] = {};
  uint32_t at;
  if (s.palette_colours != nullptr) {
    if (!TakeAlignedBlock(s, kAnswerCellColours / 4, kAnswerCellColours / 4, &at)) return false;
    for (uint32_t c = 0; c < length; ++c) table[c] = static_cast<uint8_t>(index[c]);
    s.fill_bytes(cell, table, reinterpret_cast<uint8_t*>(s.region + at));
    s.cells[key] = at * 4;
    return true;
  }
  if (!TakeAlignedBlock(s, length + kAnswerCellColours / 4, kAnswerCellColours / 4, &at)) return false;
  uint32_t* colours = s.region + at + length;
  for (uint32_t c = 0; c < length; ++c) table[c] = static_cast<uint8_t>(c);
  s.fill_bytes(cell, table, reinterpret_cast<uint8_t*>(colours));
  const PaletteEntry* entries = s.palette.entries;
  for (uint32_t c = 0; c < length; ++c) *(colours - 1 - c) = ColorOf(entries[index[c]]);
  s.cells[key] = (at + length) * 4;
  return true;
}

// The first of a cell's `length` candidates at the least distance from
// colour `place` of the cell (red_lo + place / 64, ...): the fill's answer
// there, for a cell whose block was filled with no positions.
uint32_t FirstNearestCandidate(const AnswerState& s, uint32_t length, int red, int green, int blue) {
  uint32_t best = 0;
  int best_distance = 1 << 30;
  for (uint32_t c = 0; c < length; ++c) {
    const int distance = std::abs(red - s.red[c]) + std::abs(green - s.green[c]) + std::abs(blue - s.blue[c]);
    if (distance < best_distance) {
      best_distance = distance;
      best = c;
    }
  }
  return best;
}

// The nearest mode's shared block of entry `entry` (a palette of at most
// 256 entries): made the first time a cell needs it. False when the region
// has no room.
bool SoleEntryBlock(AnswerState& s, uint32_t key, uint32_t entry) {
  if (s.sole_block[entry] == kNoSoleBlock) {
    uint32_t at;
    if (!TakeAlignedBlock(s, kAnswerCellColours / 4, kAnswerCellColours / 4, &at)) return false;
    std::memset(s.region + at, static_cast<int>(entry), kAnswerCellColours);
    s.sole_block[entry] = at * 4;
  }
  s.cells[key] = s.sole_block[entry];
  return true;
}

// Makes the answers of cell `key` and returns its slot; `*candidates`: how
// many candidates the cell has (in s.index), and with more than one their
// places for each colour in s.positions unless `*without_positions` (a
// block filled as bytes at once).
uint32_t BuildCell(AnswerState& s, uint32_t key, uint32_t* candidates, bool* without_positions) {
  const int red = static_cast<int>(key >> 10) << 3;
  const int green = static_cast<int>(key >> 5 & 31) << 3;
  const int blue = static_cast<int>(key & 31) << 3;
  uint32_t& length = *candidates;
  if (!CellCandidates(s, key, &length)) return s.cells[key] = kCellSearched;
  if (length == 1 && (!s.nearest || s.byte_limit == 0)) {
    const uint32_t slot = OneColour(s, ColorOf(s.palette.entries[s.index[0]]));
    return s.cells[key] = s.nearest && slot != kCellSearched ? slot | kAnswerPackedFlag : slot;
  }
  // One candidate is the only way a cell has one winner: the pruning keeps
  // a second one only where it is nearer than the first somewhere, or as
  // near and earlier, and so wins there.
  if (length == 1 && s.palette_colours != nullptr && SoleEntryBlock(s, key, s.index[0])) return s.cells[key];
  if (length == 1) {
    std::memset(s.positions, 0, sizeof s.positions);
  } else {
    const AnswerCell cell{s.red, s.green, s.blue, static_cast<int32_t>(length), red, green, blue};
    if (s.fill_bytes != nullptr && s.nearest && s.byte_limit != 0 &&
        length <= static_cast<uint32_t>(kSmallCell) && FillByteBlock(s, key, length, cell)) {
      *without_positions = true;
      return s.cells[key];
    }
    s.fill(cell, s.positions);
  }
  if (s.nearest && s.byte_limit != 0 && MakeByteBlock(s, key, length)) return s.cells[key];
  return s.cells[key] = PackWinners(s, length);
}

}  // namespace

void StartAnswerState(AnswerState& s, PaletteView palette, AnswerFill fill, AnswerPrune prune, bool nearest,
                      bool byte_blocks, uint32_t region_words) {
  s.palette = palette;
  s.fill = fill;
  s.prune = prune;
  s.nearest = nearest;
  s.palette_colours = nullptr;
  if (byte_blocks && palette.count <= 256) {
    for (int32_t j = 0; j < palette.count; ++j) {
      s.palette_table[j] = ColorOf(palette.entries[j]);
      s.pair_colours[j] = s.palette_table[j];
      s.pair_colours[256 + j] = uint64_t{s.palette_table[j]} << 32;
    }
    s.palette_colours = s.palette_table;
    for (uint32_t& block : s.sole_block) block = kNoSoleBlock;
  }
  s.blocks_end = 0;
  // The last word is never given out: a one-colour block reads the word
  // after it.
  s.lists_begin = region_words - 1;
  s.byte_limit = byte_blocks ? region_words / 2 : 0;
  s.lists_floor = region_words / 3 * 2;
  s.list_cap = (region_words - s.lists_floor) / 64;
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
  if (slot == kCellUnbuilt) {
    uint32_t length = 0;
    bool without_positions = false;
    slot = BuildCell(s, key, &length, &without_positions);
    // The colour's answer from the fill's places, or its own search over
    // the few candidates of a block filled as bytes, where the block just
    // written gives the same: a load from it waited on those stores (most
    // of this function's time on photos).
    if (slot != kCellSearched) {
      const uint32_t place = split & 0xFFFF;
      const uint32_t candidate =
          length == 1 ? 0
          : without_positions
              ? FirstNearestCandidate(s, length, static_cast<int>(key >> 10 << 3 | place >> 6),
                                      static_cast<int>((key >> 5 & 31) << 3 | (place >> 3 & 7)),
                                      static_cast<int>((key & 31) << 3 | (place & 7)))
              : s.positions[place];
      return ColorOf(s.palette.entries[s.index[candidate]]);
    }
  }
  if (slot == kCellSearched) return SearchColour(s, split);
  if (!s.nearest) return AnswerColour(s.region, slot, split & 0xFFFF);
  if (slot >= kAnswerPackedFlag) return AnswerColour(s.region, slot & ~kAnswerPackedFlag, split & 0xFFFF);
  return ByteAnswerColour(AnswerLookup{s.cells, s.region, s.palette_colours}, slot, split & 0xFFFF);
}

}  // namespace kest
