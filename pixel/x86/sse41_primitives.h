// The SSE4.1 primitives of the reduction loops, for files compiled with
// -msse4.1 only: 8 lanes of 16 bits a vector. A baseline file must never
// include this, or an SSE4.1 instruction could end up on its path. Internal
// to each including file (anonymous namespace), so the linker cannot merge
// a copy built for SSE4.1 with one built for another instruction set.
#pragma once

#if !defined(__SSE4_1__)
#error "pixel/x86/sse41_primitives.h is for files compiled with SSE4.1"
#endif

#include <smmintrin.h>

#include <cstdint>

#include "pixel/candidate_grid.h"

namespace kest {
namespace {

// One entry in every 16-bit lane: channels times 64, and its index.
struct EntryVectors {
  __m128i red;
  __m128i green;
  __m128i blue;
  __m128i index;
};

// Channels of 8 pixels, or of one query colour, times 64 in 16-bit lanes.
struct Channels {
  __m128i red;
  __m128i green;
  __m128i blue;
};

// Channels of 8 pixels in 16-bit lanes, times 64: lanes 0-3 the first
// vector's pixels, 4-7 the second's.
inline Channels ScaledChannels(__m128i first, __m128i second) {
  const __m128i low = _mm_set1_epi32(0xFF);
  const auto channel = [&](int shift) {
    return _mm_slli_epi16(_mm_packus_epi32(_mm_and_si128(_mm_srli_epi32(first, shift), low),
                                           _mm_and_si128(_mm_srli_epi32(second, shift), low)),
                          6);
  };
  return Channels{channel(16), channel(8), channel(0)};
}

// |a - b| summed over channels, times 64, plus `bias`; at most 49023, right
// as an unsigned 16-bit sum.
inline __m128i Key(const Channels& c, const EntryVectors& e) {
  const __m128i r = _mm_abs_epi16(_mm_sub_epi16(c.red, e.red));
  const __m128i g = _mm_abs_epi16(_mm_sub_epi16(c.green, e.green));
  const __m128i b = _mm_abs_epi16(_mm_sub_epi16(c.blue, e.blue));
  return _mm_add_epi16(_mm_add_epi16(r, g), _mm_add_epi16(b, e.index));
}

inline __m128i Column(const int16_t* values) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
}
inline __m128i Column(const uint16_t* values) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
}

// Keys of 8 slots of a block, from `first` on, for the query colour.
__attribute__((always_inline)) inline __m128i HalfBlockKeys(const EntryBlock& block, int first,
                                                            const Channels& query) {
  const __m128i r = _mm_abs_epi16(_mm_sub_epi16(query.red, Column(block.red + first)));
  const __m128i g = _mm_abs_epi16(_mm_sub_epi16(query.green, Column(block.green + first)));
  const __m128i b = _mm_abs_epi16(_mm_sub_epi16(query.blue, Column(block.blue + first)));
  return _mm_adds_epu16(_mm_add_epi16(_mm_add_epi16(r, g), b), Column(block.bias + first));
}

// The least key of blocks begin..end - 1, by phminposuw.
__attribute__((always_inline)) inline uint32_t ChunkLeastKey(const EntryBlock* blocks, int32_t begin,
                                                             int32_t end, const Channels& query) {
  __m128i least = _mm_set1_epi16(-1);
  for (int32_t b = begin; b < end; ++b) {
    least = _mm_min_epu16(
        least, _mm_min_epu16(HalfBlockKeys(blocks[b], 0, query), HalfBlockKeys(blocks[b], 8, query)));
  }
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(least))) & 0xFFFFu;
}

__attribute__((always_inline)) inline Channels Query(int red, int green, int blue) {
  return Channels{_mm_set1_epi16(static_cast<int16_t>(red * 64)),
                  _mm_set1_epi16(static_cast<int16_t>(green * 64)),
                  _mm_set1_epi16(static_cast<int16_t>(blue * 64))};
}

// The cells' candidates, by the set's vector pruning (the grid holds it).
inline void BuildCell(CandidateGrid* grid, int32_t cell) { BuildGridCell(grid, cell); }

// The same lanes as primitives of the shared answer-block templates
// (pixel/generic/answer_fill.h, answer_carry_walk.h): 16-bit lanes for the
// fill, 32-bit lanes for the carry mode's chains.
struct Lanes16Sse41 {
  using Vec = __m128i;
  static constexpr int kLanes = 8;
  static Vec LaneIndex() { return _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7); }
  static Vec Splat(int v) { return _mm_set1_epi16(static_cast<int16_t>(v)); }
  static Vec Add(Vec a, Vec b) { return _mm_add_epi16(a, b); }
  static Vec Sub(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
  static Vec Abs(Vec a) { return _mm_abs_epi16(a); }
  static Vec Min(Vec a, Vec b) { return _mm_min_epi16(a, b); }
  static Vec CmpGt(Vec a, Vec b) { return _mm_cmpgt_epi16(a, b); }
  static Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
  static Vec Blend(Vec a, Vec b, Vec mask) { return _mm_blendv_epi8(a, b, mask); }
  template <int n>
  static Vec ShiftLeft(Vec a) {
    return _mm_slli_epi16(a, n);
  }
  template <int n>
  static Vec ShiftRight(Vec a) {
    return _mm_srli_epi16(a, n);
  }
  static void Store(uint16_t* p, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
};

struct Lanes32Sse41 {
  using Vec = __m128i;
  static constexpr int kWidth = 4;
  static Vec Load(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(uint32_t* p, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static Vec Splat(int32_t v) { return _mm_set1_epi32(v); }
  static Vec Add(Vec a, Vec b) { return _mm_add_epi32(a, b); }
  static Vec Sub(Vec a, Vec b) { return _mm_sub_epi32(a, b); }
  static Vec Min(Vec a, Vec b) { return _mm_min_epi32(a, b); }
  static Vec Max(Vec a, Vec b) { return _mm_max_epi32(a, b); }
  static Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
  template <int n>
  static Vec ShiftLeft(Vec a) {
    return _mm_slli_epi32(a, n);
  }
  template <int n>
  static Vec ShiftRight(Vec a) {
    return _mm_srli_epi32(a, n);
  }
};

}  // namespace
}  // namespace kest
