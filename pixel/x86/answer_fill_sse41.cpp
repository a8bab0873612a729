// The fill of an answer block with SSE4.1, 8 colours of the cell a vector
// (pixel/generic/answer_fill.h), and the blocks of small cells with pshufb.
#include <smmintrin.h>

#include "pixel/generic/answer_fill.h"
#include "pixel/x86/sse41_primitives.h"
#include "pixel/x86/x86_kernels.h"

namespace kest {

void FillAnswersSse41(const AnswerCell& cell, uint16_t* positions) {
  FillAnswersWith<Lanes16Sse41>(cell, positions);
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
