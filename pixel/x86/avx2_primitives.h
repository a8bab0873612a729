// The AVX2 primitives of the reduction loops, for files compiled with
// -mavx2 only: 16 lanes of 16 bits a vector. A baseline file must never
// include this, or an AVX2 instruction could end up on its path. Internal to
// each including file (anonymous namespace), so the linker cannot merge a
// copy built for AVX2 with one built for another instruction set.
#pragma once

#if !defined(__AVX2__)
#error "pixel/x86/avx2_primitives.h is for files compiled with AVX2"
#endif

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "pixel/candidate_grid.h"
#include "pixel/kernel_limits.h"
#include "pixel/x86/x86_kernels.h"

namespace kest {
// Internal to each including file; `inline` only keeps unused ones quiet.
namespace {

// One entry in every 16-bit lane: channels times 64, and its index.
struct EntryVectors {
  __m256i red;
  __m256i green;
  __m256i blue;
  __m256i index;
};

// Channels of 16 pixels in 16-bit lanes. Lanes 0-3 and 8-11 hold the first
// vector's pixels, 4-7 and 12-15 the second's (the order of packus).
struct Channels {
  __m256i red;
  __m256i green;
  __m256i blue;
};

inline void BroadcastEntries(PaletteView palette, EntryVectors* vectors) {
  for (int32_t j = 0; j < palette.count; ++j) {
    const PaletteEntry& e = palette.entries[j];
    vectors[j].red = _mm256_set1_epi16(static_cast<int16_t>(e.red * 64));
    vectors[j].green = _mm256_set1_epi16(static_cast<int16_t>(e.green * 64));
    vectors[j].blue = _mm256_set1_epi16(static_cast<int16_t>(e.blue * 64));
    vectors[j].index = _mm256_set1_epi16(static_cast<int16_t>(j));
  }
}

inline Channels SplitPixels(__m256i first, __m256i second) {
  const __m256i low = _mm256_set1_epi32(0xFF);
  Channels c;
  c.blue = _mm256_packus_epi32(_mm256_and_si256(first, low), _mm256_and_si256(second, low));
  c.green = _mm256_packus_epi32(_mm256_and_si256(_mm256_srli_epi32(first, 8), low),
                                _mm256_and_si256(_mm256_srli_epi32(second, 8), low));
  c.red = _mm256_packus_epi32(_mm256_and_si256(_mm256_srli_epi32(first, 16), low),
                              _mm256_and_si256(_mm256_srli_epi32(second, 16), low));
  return c;
}

inline Channels Scale(const Channels& c) {
  return Channels{_mm256_slli_epi16(c.red, 6), _mm256_slli_epi16(c.green, 6), _mm256_slli_epi16(c.blue, 6)};
}

// |a - b| summed over channels, times 64, plus `bias`. At most
// 3 * 255 * 64 + 63 = 49023: wraps as a signed sum, right as an unsigned one.
inline __m256i Key(const Channels& c, const EntryVectors& e) {
  const __m256i r = _mm256_abs_epi16(_mm256_sub_epi16(c.red, e.red));
  const __m256i g = _mm256_abs_epi16(_mm256_sub_epi16(c.green, e.green));
  const __m256i b = _mm256_abs_epi16(_mm256_sub_epi16(c.blue, e.blue));
  return _mm256_add_epi16(_mm256_add_epi16(r, g), _mm256_add_epi16(b, e.index));
}

// Per lane, the least key over the entries: its low 6 bits are the index of
// the nearest entry, the lowest of equally near ones.
inline __m256i NearestKeys(const Channels& scaled, const EntryVectors* entries, int32_t count) {
  __m256i best = _mm256_set1_epi16(-1);
  for (int32_t j = 0; j < count; ++j) {
    best = _mm256_min_epu16(best, Key(scaled, entries[j]));
  }
  return best;
}

// Keys of one block's entries for the query colour (channels times 64 in
// every lane).
__attribute__((always_inline)) inline __m256i BlockKeys(const EntryBlock& block, const Channels& query) {
  const auto column = [](const int16_t* values) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
  };
  const __m256i r = _mm256_abs_epi16(_mm256_sub_epi16(query.red, column(block.red)));
  const __m256i g = _mm256_abs_epi16(_mm256_sub_epi16(query.green, column(block.green)));
  const __m256i b = _mm256_abs_epi16(_mm256_sub_epi16(query.blue, column(block.blue)));
  const __m256i bias = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.bias));
  return _mm256_adds_epu16(_mm256_add_epi16(_mm256_add_epi16(r, g), b), bias);
}

// The least of 16 keys, by phminposuw on the lesser half.
__attribute__((always_inline)) inline uint32_t LeastKey(__m256i keys) {
  const __m128i half = _mm_min_epu16(_mm256_castsi256_si128(keys), _mm256_extracti128_si256(keys, 1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(half))) & 0xFFFFu;
}

// The least key of blocks begin..end - 1, by phminposuw on the lesser half.
__attribute__((always_inline)) inline uint32_t ChunkLeastKey(const EntryBlock* blocks, int32_t begin,
                                                             int32_t end, const Channels& query) {
  __m256i least = BlockKeys(blocks[begin], query);
  for (int32_t b = begin + 1; b < end; ++b) least = _mm256_min_epu16(least, BlockKeys(blocks[b], query));
  return LeastKey(least);
}

__attribute__((always_inline)) inline Channels Query(int red, int green, int blue) {
  return Channels{_mm256_set1_epi16(static_cast<int16_t>(red * 64)),
                  _mm256_set1_epi16(static_cast<int16_t>(green * 64)),
                  _mm256_set1_epi16(static_cast<int16_t>(blue * 64))};
}

// Padding slots of a block (bias all ones), as all-ones lanes.
inline __m256i PaddingOf(const EntryBlock& block) {
  return _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.bias)),
                            _mm256_set1_epi16(-1));
}

// A block's channels as they are in the palette (the columns hold them
// times 64).
inline Channels PlainChannelsOf(const EntryBlock& block) {
  return Channels{_mm256_srai_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.red)), 6),
                  _mm256_srai_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.green)), 6),
                  _mm256_srai_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.blue)), 6)};
}

// A box of colours, each channel lo..hi in every lane (plain channels).
struct ColourBox {
  Channels lo;
  Channels hi;
};

// The exact pruning rule of the answer blocks (pixel/answer_pruning.h),
// 16 entries of a list in index order at a time: the leader is the first
// entry at the least greatest distance to the box; another entry is left
// out when the leader is strictly nearer than it at every colour of the box,
// or as near everywhere and earlier.
struct BoxLeader {
  Channels channels;  // in every lane
  __m256i index;
  __m256i farthest;  // its greatest distance to the box
};

inline __m256i FarthestInBox(__m256i entries, __m256i lo, __m256i hi) {
  return _mm256_max_epi16(_mm256_sub_epi16(entries, lo), _mm256_sub_epi16(hi, entries));
}
inline __m256i FarthestOfBlock(const EntryBlock& block, const ColourBox& box) {
  const Channels e = PlainChannelsOf(block);
  const __m256i farthest =
      _mm256_add_epi16(_mm256_add_epi16(FarthestInBox(e.red, box.lo.red, box.hi.red),
                                        FarthestInBox(e.green, box.lo.green, box.hi.green)),
                       FarthestInBox(e.blue, box.lo.blue, box.hi.blue));
  return _mm256_or_si256(farthest, PaddingOf(block));  // padding: the greatest there is
}

// One bit a slot of a mask of 16-bit lanes, slot i at bit i.
inline uint32_t SlotsOf(__m256i lanes) {
  // packs gives slots 0-7 in bytes 0-7, 8-15 in bytes 16-23.
  const uint32_t bytes =
      static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(lanes, _mm256_setzero_si256())));
  return (bytes & 0xFFu) | (bytes >> 8 & 0xFF00u);
}

inline BoxLeader LeaderAt(const EntryBlock& block, int slot, int farthest) {
  const auto lanes = [](int value) { return _mm256_set1_epi16(static_cast<int16_t>(value)); };
  return BoxLeader{
      Channels{lanes(block.red[slot] / 64), lanes(block.green[slot] / 64), lanes(block.blue[slot] / 64)},
      lanes(block.index[slot]), lanes(farthest)};
}

// The leader and, in every lane, its greatest distance to the box.
inline BoxLeader LeaderOf(const CandidateList& list, const ColourBox& box) {
  // Each lane's least greatest distance and the first block it is met in.
  __m256i least = _mm256_set1_epi16(-1);
  __m256i first_block = _mm256_setzero_si256();
  for (int32_t b = 0; b < list.block_count; ++b) {
    const __m256i farthest = FarthestOfBlock(list.blocks[b], box);
    // Strictly less, unsigned (padding and the start are all ones).
    const __m256i less = _mm256_andnot_si256(_mm256_cmpeq_epi16(_mm256_min_epu16(least, farthest), least),
                                             _mm256_set1_epi16(-1));
    least = _mm256_min_epu16(least, farthest);
    first_block = _mm256_blendv_epi8(first_block, _mm256_set1_epi16(static_cast<int16_t>(b)), less);
  }
  alignas(32) uint16_t lane_least[16];
  alignas(32) uint16_t lane_block[16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lane_least), least);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lane_block), first_block);
  // The first slot, in list order (block, then lane), at the least of all.
  int best_lane = 0;
  for (int lane = 1; lane < 16; ++lane) {
    if (lane_least[lane] < lane_least[best_lane] ||
        (lane_least[lane] == lane_least[best_lane] && lane_block[lane] < lane_block[best_lane])) {
      best_lane = lane;
    }
  }
  return LeaderAt(list.blocks[lane_block[best_lane]], best_lane, lane_least[best_lane]);
}

inline __m256i NearestInBox(__m256i entries, __m256i lo, __m256i hi) {
  return _mm256_max_epi16(_mm256_max_epi16(_mm256_sub_epi16(lo, entries), _mm256_sub_epi16(entries, hi)),
                          _mm256_setzero_si256());
}

// The greatest, over the channel's range lo..hi, of |a - t| - |b - t|: at
// one of the ends (answer_pruning.h's MostFartherBy).
inline __m256i MostFartherBy(__m256i a, __m256i b, __m256i lo, __m256i hi) {
  const __m256i at_lo =
      _mm256_sub_epi16(_mm256_abs_epi16(_mm256_sub_epi16(a, lo)), _mm256_abs_epi16(_mm256_sub_epi16(b, lo)));
  const __m256i at_hi =
      _mm256_sub_epi16(_mm256_abs_epi16(_mm256_sub_epi16(a, hi)), _mm256_abs_epi16(_mm256_sub_epi16(b, hi)));
  return _mm256_max_epi16(at_lo, at_hi);
}

// The slots of `block` the rule keeps for the box: one bit a slot, slot i
// at bit i.
inline uint32_t KeptSlots(const EntryBlock& block, const BoxLeader& leader, const ColourBox& box) {
  const Channels e = PlainChannelsOf(block);
  // An entry the rule keeps is as near as the leader somewhere in the box,
  // so its least distance to the box is at most the leader's greatest: a
  // block with no such entry keeps none, which is the most common case in a
  // large palette and cheaper to see.
  const __m256i nearest =
      _mm256_add_epi16(_mm256_add_epi16(NearestInBox(e.red, box.lo.red, box.hi.red),
                                        NearestInBox(e.green, box.lo.green, box.hi.green)),
                       NearestInBox(e.blue, box.lo.blue, box.hi.blue));
  if (_mm256_movemask_epi8(_mm256_cmpgt_epi16(nearest, leader.farthest)) == -1) return 0;
  const __m256i most = _mm256_add_epi16(
      _mm256_add_epi16(MostFartherBy(leader.channels.red, e.red, box.lo.red, box.hi.red),
                       MostFartherBy(leader.channels.green, e.green, box.lo.green, box.hi.green)),
      MostFartherBy(leader.channels.blue, e.blue, box.lo.blue, box.hi.blue));
  const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.index));
  const __m256i zero = _mm256_setzero_si256();
  // Kept: most > 0, or most == 0 and not after the leader.
  const __m256i not_after = _mm256_cmpeq_epi16(_mm256_min_epu16(index, leader.index), index);
  const __m256i kept = _mm256_or_si256(_mm256_cmpgt_epi16(most, zero),
                                       _mm256_and_si256(_mm256_cmpeq_epi16(most, zero), not_after));
  return SlotsOf(_mm256_andnot_si256(PaddingOf(block), kept));
}

// Pixel p of a step of 16 sits in 16-bit lane kLaneOfPixel[p] after
// SplitPixels (the order of packus); so does chain p of the lane chains.
constexpr int kLaneOfPixel[16] = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15};

// The cells' candidates come from the AVX2 builder (pixel/x86/grid_cell_avx2.cpp).
inline void BuildCell(CandidateGrid* grid, int32_t cell) { BuildGridCellAvx2(grid, cell); }

// The same lanes as primitives of the shared answer-block templates
// (pixel/generic/answer_fill.h, answer_carry_walk.h): 16-bit lanes for the
// fill, 32-bit lanes for the carry mode's chains.
struct Lanes16Avx2 {
  using Vec = __m256i;
  static constexpr int kLanes = 16;
  static Vec LaneIndex() { return _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
  static Vec Splat(int v) { return _mm256_set1_epi16(static_cast<int16_t>(v)); }
  static Vec Add(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
  static Vec Sub(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
  static Vec Abs(Vec a) { return _mm256_abs_epi16(a); }
  static Vec Min(Vec a, Vec b) { return _mm256_min_epi16(a, b); }
  static Vec CmpGt(Vec a, Vec b) { return _mm256_cmpgt_epi16(a, b); }
  static Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
  static Vec Blend(Vec a, Vec b, Vec mask) { return _mm256_blendv_epi8(a, b, mask); }
  template <int n>
  static Vec ShiftLeft(Vec a) {
    return _mm256_slli_epi16(a, n);
  }
  template <int n>
  static Vec ShiftRight(Vec a) {
    return _mm256_srli_epi16(a, n);
  }
  static void Store(uint16_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
};

struct Lanes32Avx2 {
  using Vec = __m256i;
  static constexpr int kWidth = 8;
  static Vec Load(const uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void Store(uint32_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static Vec Splat(int32_t v) { return _mm256_set1_epi32(v); }
  static Vec Add(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
  static Vec Sub(Vec a, Vec b) { return _mm256_sub_epi32(a, b); }
  static Vec Min(Vec a, Vec b) { return _mm256_min_epi32(a, b); }
  static Vec Max(Vec a, Vec b) { return _mm256_max_epi32(a, b); }
  static Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  template <int n>
  static Vec ShiftLeft(Vec a) {
    return _mm256_slli_epi32(a, n);
  }
  template <int n>
  static Vec ShiftRight(Vec a) {
    return _mm256_srli_epi32(a, n);
  }
};

}  // namespace
}  // namespace kest
