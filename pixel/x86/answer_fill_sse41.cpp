// The fill of an answer block with SSE4.1: 8 colours of the cell a vector,
// the cell's 512 in 64 vectors, one candidate at a time over all of them.
#include <smmintrin.h>

#include "pixel/x86/x86_kernels.h"

namespace kest {
namespace {

// Candidates go in chunks of 32. Within a chunk a colour's key is its
// distance times 32 plus the candidate's place in the chunk, so the least key
// is the least distance at the first place; at most 765 * 32 + 31 = 24511,
// within signed 16 bits. A later chunk takes over a colour only where its
// distance is strictly less.
constexpr int32_t kChunk = 32;
constexpr int kVectors = 64;

}  // namespace

// Vector v holds the block's positions 8v .. 8v + 7: red offset v / 8, green
// offset v % 8, blue offset lane.
void FillAnswersSse41(const AnswerCell& cell, uint16_t* positions) {
  const __m128i blue = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(cell.blue_lo)),
                                     _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
  __m128i best[kVectors];
  __m128i chunk_keys[kVectors];
  __m128i best_chunk[kVectors];
  for (int v = 0; v < kVectors; ++v) best_chunk[v] = _mm_setzero_si128();
  for (int32_t first = 0; first < cell.count; first += kChunk) {
    const int32_t n = cell.count - first < kChunk ? cell.count - first : kChunk;
    __m128i* keys = first == 0 ? best : chunk_keys;
    for (int v = 0; v < kVectors; ++v) keys[v] = _mm_set1_epi16(0x7FFF);
    for (int32_t i = 0; i < n; ++i) {
      const int entry_red = cell.red[first + i];
      const int entry_green = cell.green[first + i];
      const __m128i blue_distance = _mm_abs_epi16(_mm_sub_epi16(blue, _mm_set1_epi16(cell.blue[first + i])));
      __m128i green_blue[8];
      for (int q = 0; q < 8; ++q) {
        const int green_distance = cell.green_lo + q - entry_green;
        green_blue[q] = _mm_slli_epi16(
            _mm_add_epi16(
                _mm_set1_epi16(static_cast<int16_t>(green_distance < 0 ? -green_distance : green_distance)),
                blue_distance),
            5);
      }
      for (int r = 0; r < 8; ++r) {
        const int red_distance = cell.red_lo + r - entry_red;
        const __m128i red_key =
            _mm_set1_epi16(static_cast<int16_t>((red_distance < 0 ? -red_distance : red_distance) * 32 + i));
        for (int q = 0; q < 8; ++q) {
          keys[8 * r + q] = _mm_min_epi16(keys[8 * r + q], _mm_add_epi16(green_blue[q], red_key));
        }
      }
    }
    if (first != 0) {
      const __m128i chunk = _mm_set1_epi16(static_cast<int16_t>(first / kChunk));
      const __m128i distance_bits = _mm_set1_epi16(static_cast<int16_t>(~(kChunk - 1)));
      for (int v = 0; v < kVectors; ++v) {
        const __m128i later = _mm_cmpgt_epi16(_mm_and_si128(best[v], distance_bits), chunk_keys[v]);
        best[v] = _mm_blendv_epi8(best[v], chunk_keys[v], later);
        best_chunk[v] = _mm_blendv_epi8(best_chunk[v], chunk, later);
      }
    }
  }
  const __m128i place_bits = _mm_set1_epi16(kChunk - 1);
  for (int v = 0; v < kVectors; ++v) {
    const __m128i position =
        _mm_add_epi16(_mm_slli_epi16(best_chunk[v], 5), _mm_and_si128(best[v], place_bits));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(positions + 8 * v), position);
  }
}

// 16 positions a step: packed to bytes, looked up in the table with pshufb.
void MapSmallAnswersSse41(const uint16_t* positions, const uint8_t* table, uint8_t* block) {
  const __m128i lookup = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table));
  for (int p = 0; p < 512; p += 16) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(positions + p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(positions + p + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + p),
                     _mm_shuffle_epi8(lookup, _mm_packus_epi16(low, high)));
  }
}

}  // namespace kest
