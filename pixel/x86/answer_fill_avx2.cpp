// The fill of an answer block with AVX2, 16 colours of the cell a vector
// (pixel/generic/answer_fill.h), and the blocks of small cells with pshufb.
#include <immintrin.h>

#include "pixel/generic/answer_fill.h"
#include "pixel/x86/avx2_primitives.h"
#include "pixel/x86/x86_kernels.h"

namespace kest {

void FillAnswersAvx2(const AnswerCell& cell, uint16_t* positions) {
  FillAnswersWith<Lanes16Avx2>(cell, positions);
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
