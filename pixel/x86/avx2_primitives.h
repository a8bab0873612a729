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

// Pixel p of a step of 16 sits in 16-bit lane kLaneOfPixel[p] after
// SplitPixels (the order of packus); so does chain p of the lane chains.
constexpr int kLaneOfPixel[16] = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15};

// The cells' candidates, by the set's vector pruning (the grid holds it).
inline void BuildCell(CandidateGrid* grid, int32_t cell) { BuildGridCell(grid, cell); }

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
