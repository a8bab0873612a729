// The carry mode's chains through the answer blocks with AVX2: the 16 lanes
// in two vectors of eight 32-bit lanes (pixel/generic/answer_carry_walk.h).
#include <immintrin.h>

#include "pixel/x86/x86_kernels.h"

namespace kest {
namespace {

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

#include "pixel/generic/answer_carry_walk.h"

namespace kest {

int32_t AnswerCarryRunAvx2(const AnswerLookup& lookup, AnswerLanes* lanes, int32_t from, int32_t steps) {
  return CarryLanesThroughAnswers<Lanes32Avx2>(lookup, lanes, from, steps);
}

}  // namespace kest
