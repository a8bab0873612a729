// Building blocks of the AVX2 reduction kernels, for the files compiled
// with -mavx2 only: a baseline file must never include this, or an AVX2
// instruction could end up on its path. Everything is internal to each file
// that includes it (anonymous namespace), so the linker cannot merge a copy
// built for AVX2 with one built for another instruction set.
#pragma once

#if !defined(__AVX2__)
#error "pixel/avx2_blocks.h is for files compiled with AVX2"
#endif

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "pixel/candidate_grid.h"
#include "pixel/carry_chains.h"
#include "pixel/reduce_vector.h"

namespace kest {
// Internal to each including file; `inline` only keeps unused ones quiet.
namespace {

// Up to this many entries, every entry is tried for 16 pixels at a time; the
// key (distance times 64 plus entry index) leaves 6 bits for the index.
constexpr int32_t kAcrossPixelsMax = 64;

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
inline __m256i Key(const Channels& c, __m256i red, __m256i green, __m256i blue, __m256i bias) {
  const __m256i r = _mm256_abs_epi16(_mm256_sub_epi16(c.red, red));
  const __m256i g = _mm256_abs_epi16(_mm256_sub_epi16(c.green, green));
  const __m256i b = _mm256_abs_epi16(_mm256_sub_epi16(c.blue, blue));
  return _mm256_add_epi16(_mm256_add_epi16(r, g), _mm256_add_epi16(b, bias));
}

// Per lane, the least key over the entries: its low 6 bits are the index of
// the nearest entry, the lowest of equally near ones.
inline __m256i NearestKeys(const Channels& scaled, const EntryVectors* entries, int32_t count) {
  __m256i best = _mm256_set1_epi16(-1);
  for (int32_t j = 0; j < count; ++j) {
    const EntryVectors& e = entries[j];
    best = _mm256_min_epu16(best, Key(scaled, e.red, e.green, e.blue, e.index));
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

// The position, among the `length` entries at `blocks`, of the one nearest to
// the query colour; the first of equally near ones.
__attribute__((always_inline)) inline int32_t SearchSlot(const EntryBlock* blocks, uint32_t length,
                                                         const Channels& query) {
  if (length <= static_cast<uint32_t>(EntryBlock::kSlots)) {
    return static_cast<int32_t>(LeastKey(BlockKeys(blocks[0], query)) & 63);
  }
  const int32_t block_count = static_cast<int32_t>((length + EntryBlock::kSlots - 1) / EntryBlock::kSlots);
  uint32_t best_key = 0xFFFFFFFFu;
  int32_t best_slot = 0;
  for (int32_t chunk = 0; chunk < block_count; chunk += 4) {
    __m256i least = _mm256_set1_epi16(-1);
    const int32_t end = std::min(chunk + 4, block_count);
    for (int32_t b = chunk; b < end; ++b) least = _mm256_min_epu16(least, BlockKeys(blocks[b], query));
    const uint32_t key = LeastKey(least);
    // Chunks come in index order: a later one wins only when strictly nearer.
    if ((key >> 6) < (best_key >> 6)) {
      best_key = key;
      best_slot = chunk * EntryBlock::kSlots + static_cast<int32_t>(key & 63);
    }
  }
  return best_slot;
}

// The palette index of that entry.
__attribute__((always_inline)) inline int32_t SearchBlocks(const EntryBlock* blocks, uint32_t length,
                                                           const Channels& query) {
  const int32_t slot = SearchSlot(blocks, length, query);
  return blocks[slot / EntryBlock::kSlots].index[slot % EntryBlock::kSlots];
}

__attribute__((always_inline)) inline Channels Query(int red, int green, int blue) {
  return Channels{_mm256_set1_epi16(static_cast<int16_t>(red * 64)),
                  _mm256_set1_epi16(static_cast<int16_t>(green * 64)),
                  _mm256_set1_epi16(static_cast<int16_t>(blue * 64))};
}

// Least and greatest distances (times 64) from the cell's channel range
// lo..hi to the entries of one block.
inline __m256i NearestInCell(__m256i entries, __m256i lo, __m256i hi) {
  return _mm256_max_epi16(_mm256_max_epi16(_mm256_sub_epi16(lo, entries), _mm256_sub_epi16(entries, hi)),
                          _mm256_setzero_si256());
}
inline __m256i FarthestInCell(__m256i entries, __m256i lo, __m256i hi) {
  return _mm256_max_epi16(_mm256_sub_epi16(entries, lo), _mm256_sub_epi16(hi, entries));
}

// The palette index of the entry nearest to the colour, through the grid.
__attribute__((always_inline)) inline int32_t FindInGrid(CandidateGrid* grid, int red, int green, int blue) {
  const int32_t cell = CellOf(red, green, blue);
  GridCell found = grid->cells[cell];
  if (__builtin_expect(found.length == 0, 0)) {
    BuildGridCellAvx2(grid, cell);
    found = grid->cells[cell];
  }
  const EntryBlock* blocks = grid->pool + found.first_block;
  if (found.length == 1) return blocks[0].index[0];
  return SearchBlocks(blocks, found.length, Query(red, green, blue));
}

}  // namespace
}  // namespace kest
