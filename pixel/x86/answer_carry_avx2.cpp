// The carry mode's chains through the answer blocks with AVX2: the 16 lanes
// in two vectors of eight 32-bit lanes (pixel/generic/answer_carry_walk.h).
#include <immintrin.h>

#include "pixel/generic/answer_carry_walk.h"
#include "pixel/x86/answer_carry_chosen.h"
#include "pixel/x86/avx2_primitives.h"
#include "pixel/x86/x86_kernels.h"

namespace kest {
namespace {

struct AnswerLanesAvx2 : Lanes32Avx2 {
  using Chosen = ChosenColours;
};

}  // namespace

int32_t AnswerCarryRunAvx2(const AnswerLookup& lookup, AnswerLanes* lanes, int32_t from, int32_t steps) {
  return CarryLanesThroughAnswers<AnswerLanesAvx2>(lookup, lanes, from, steps);
}

}  // namespace kest
