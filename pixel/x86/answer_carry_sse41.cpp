// The carry mode's chains through the answer blocks with SSE4.1: the 16 lanes
// in four vectors of four 32-bit lanes (pixel/generic/answer_carry_walk.h).
#include <smmintrin.h>

#include "pixel/x86/x86_kernels.h"

namespace kest {
namespace {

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

#include "pixel/generic/answer_carry_walk.h"

namespace kest {

int32_t AnswerCarryRunSse41(const AnswerLookup& lookup, AnswerLanes* lanes, int32_t from, int32_t steps) {
  return CarryLanesThroughAnswers<Lanes32Sse41>(lookup, lanes, from, steps);
}

}  // namespace kest
