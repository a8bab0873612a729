// The fill of an answer block with AVX-512, 32 colours of the cell a vector
// (pixel/generic/answer_fill.h): half the AVX2 fill's steps for each
// candidate.
#include <immintrin.h>

#include "pixel/generic/answer_fill.h"
#include "pixel/x86/avx512_primitives.h"
#include "pixel/x86/x86_kernels.h"

namespace kest {

namespace {

// The fill's primitives beyond those the reduction loops share, from GCC's
// vector extensions where its intrinsics would start from an undefined
// vector (see avx512_primitives.h).
struct FillLanesAvx512 : Lanes16Avx512 {
  static Vec LaneIndex() {
    alignas(64) static constexpr uint16_t kIndex[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                        11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                                        22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    return _mm512_load_si512(kIndex);
  }
  static Vec Min(Vec a, Vec b) {
    const Signed16x32 x = reinterpret_cast<Signed16x32>(a);
    const Signed16x32 y = reinterpret_cast<Signed16x32>(b);
    return reinterpret_cast<Vec>(x < y ? x : y);
  }
  static Vec CmpGt(Vec a, Vec b) {
    return reinterpret_cast<Vec>(reinterpret_cast<Signed16x32>(a) > reinterpret_cast<Signed16x32>(b));
  }
  static Vec And(Vec a, Vec b) { return _mm512_and_si512(a, b); }
  // The second where the mask is set, else the first.
  static Vec Blend(Vec a, Vec b, Vec mask) {
    return _mm512_mask_blend_epi16(_mm512_movepi16_mask(mask), a, b);
  }
  template <int n>
  static Vec ShiftRight(Vec a) {
    return reinterpret_cast<Vec>(reinterpret_cast<Unsigned16x32>(a) >> n);
  }
  static void Store(uint16_t* p, Vec v) { _mm512_storeu_si512(p, v); }
};

}  // namespace

void FillAnswersAvx512(const AnswerCell& cell, uint16_t* positions) {
  FillAnswersWith<FillLanesAvx512>(cell, positions);
}

}  // namespace kest
