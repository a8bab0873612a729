// The colours one step of the answer blocks' carry walk looks up
// (pixel/generic/answer_carry_walk.h), put into vectors of four lanes as
// they come, by inserts from the registers that hold them. Included inside
// the anonymous namespace of each set's file, compiled with its flags
// (SSE4.1 at least; with AVX2 the vectors are of eight lanes).
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "pixel/answer_blocks.h"

namespace kest {
namespace {

struct ChosenColours {
  __m128i quads[kAnswerLanes / 4];

  __attribute__((always_inline)) void Put(int lane, uint32_t colour) {
    const int value = static_cast<int>(colour);
    __m128i& quad = quads[lane / 4];
    switch (lane % 4) {
      case 0:
        quad = _mm_cvtsi32_si128(value);
        break;
      case 1:
        quad = _mm_insert_epi32(quad, value, 1);
        break;
      case 2:
        quad = _mm_insert_epi32(quad, value, 2);
        break;
      default:
        quad = _mm_insert_epi32(quad, value, 3);
        break;
    }
  }

#if defined(__AVX2__)
  __attribute__((always_inline)) __m256i Group(int g) const {
    return _mm256_setr_m128i(quads[2 * g], quads[2 * g + 1]);
  }
#else
  __attribute__((always_inline)) __m128i Group(int g) const { return quads[g]; }
#endif
};

}  // namespace
}  // namespace kest
