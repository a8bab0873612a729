// The fill of an answer block with AVX2: 16 colours of the cell a vector,
// the cell's 512 in 32 vectors, one candidate at a time over all of them.
#include <immintrin.h>

#include "pixel/x86/x86_kernels.h"

namespace kest {
namespace {

// Candidates go in chunks of 32. Within a chunk a colour's key is its
// distance times 32 plus the candidate's place in the chunk, so the least key
// is the least distance at the first place; at most 765 * 32 + 31 = 24511,
// within signed 16 bits. A later chunk takes over a colour only where its
// distance is strictly less.
constexpr int32_t kChunk = 32;
constexpr int kVectors = 32;

}  // namespace

// Vector v holds the block's positions 16v .. 16v + 15: red offset v / 4,
// green offset 2 (v % 4) + lane / 8, blue offset lane % 8.
void FillAnswersAvx2(const AnswerCell& cell, uint16_t* positions) {
  const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i blue = _mm256_add_epi16(_mm256_set1_epi16(static_cast<int16_t>(cell.blue_lo)),
                                        _mm256_and_si256(lane, _mm256_set1_epi16(7)));
  const __m256i green_half = _mm256_srli_epi16(lane, 3);
  __m256i green[4];
  for (int q = 0; q < 4; ++q) {
    green[q] = _mm256_add_epi16(_mm256_set1_epi16(static_cast<int16_t>(cell.green_lo + 2 * q)), green_half);
  }
  __m256i best[kVectors];
  __m256i chunk_keys[kVectors];
  __m256i best_chunk[kVectors];
  for (int v = 0; v < kVectors; ++v) best_chunk[v] = _mm256_setzero_si256();
  for (int32_t first = 0; first < cell.count; first += kChunk) {
    const int32_t n = cell.count - first < kChunk ? cell.count - first : kChunk;
    __m256i* keys = first == 0 ? best : chunk_keys;
    for (int v = 0; v < kVectors; ++v) keys[v] = _mm256_set1_epi16(0x7FFF);
    for (int32_t i = 0; i < n; ++i) {
      const int entry_red = cell.red[first + i];
      const __m256i blue_distance =
          _mm256_abs_epi16(_mm256_sub_epi16(blue, _mm256_set1_epi16(cell.blue[first + i])));
      const __m256i entry_green = _mm256_set1_epi16(cell.green[first + i]);
      __m256i green_blue[4];
      for (int q = 0; q < 4; ++q) {
        green_blue[q] = _mm256_slli_epi16(
            _mm256_add_epi16(_mm256_abs_epi16(_mm256_sub_epi16(green[q], entry_green)), blue_distance), 5);
      }
      for (int r = 0; r < 8; ++r) {
        const int red_distance = cell.red_lo + r - entry_red;
        const __m256i red_key = _mm256_set1_epi16(
            static_cast<int16_t>((red_distance < 0 ? -red_distance : red_distance) * 32 + i));
        for (int q = 0; q < 4; ++q) {
          keys[4 * r + q] = _mm256_min_epi16(keys[4 * r + q], _mm256_add_epi16(green_blue[q], red_key));
        }
      }
    }
    if (first != 0) {
      const __m256i chunk = _mm256_set1_epi16(static_cast<int16_t>(first / kChunk));
      const __m256i distance_bits = _mm256_set1_epi16(static_cast<int16_t>(~(kChunk - 1)));
      for (int v = 0; v < kVectors; ++v) {
        const __m256i later = _mm256_cmpgt_epi16(_mm256_and_si256(best[v], distance_bits), chunk_keys[v]);
        best[v] = _mm256_blendv_epi8(best[v], chunk_keys[v], later);
        best_chunk[v] = _mm256_blendv_epi8(best_chunk[v], chunk, later);
      }
    }
  }
  const __m256i place_bits = _mm256_set1_epi16(kChunk - 1);
  for (int v = 0; v < kVectors; ++v) {
    const __m256i position =
        _mm256_add_epi16(_mm256_slli_epi16(best_chunk[v], 5), _mm256_and_si256(best[v], place_bits));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(positions + 16 * v), position);
  }
}

// 32 positions a step: packed to bytes (packus works within each half of
// the vector, the permute puts the halves back in order), then looked up in
// the table with pshufb, each half with its own copy of the table.
void MapSmallAnswersAvx2(const uint16_t* positions, const uint8_t* table, uint8_t* block) {
  const __m256i lookup =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
  for (int p = 0; p < 512; p += 32) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(positions + p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(positions + p + 16));
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + p), _mm256_shuffle_epi8(lookup, bytes));
  }
}

}  // namespace kest
