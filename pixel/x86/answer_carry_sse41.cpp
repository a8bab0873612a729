// The carry mode's chains through the answer blocks with SSE4.1: the 16 lanes
// in four vectors of four 32-bit lanes (pixel/generic/answer_carry_walk.h).
#include <smmintrin.h>

#include "pixel/generic/answer_carry_walk.h"
#include "pixel/x86/answer_carry_chosen.h"
#include "pixel/x86/sse41_primitives.h"
#include "pixel/x86/x86_kernels.h"

namespace kest {
namespace {

struct AnswerLanesSse41 : Lanes32Sse41 {
  using Chosen = ChosenColours;
};

}  // namespace

int32_t AnswerCarryRunSse41(const AnswerLookup& lookup, AnswerLanes* lanes, int32_t from, int32_t steps) {
  return CarryLanesThroughAnswers<AnswerLanesSse41>(lookup, lanes, from, steps);
}

}  // namespace kest
