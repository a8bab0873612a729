// The fill of an answer block with SSE4.1, 8 colours of the cell a vector
// (pixel/generic/answer_fill.h).
#include <smmintrin.h>

#include "pixel/generic/answer_fill.h"
#include "pixel/x86/sse41_primitives.h"
#include "pixel/x86/x86_kernels.h"

namespace kest {

void FillAnswersSse41(const AnswerCell& cell, uint16_t* positions) {
  FillAnswersWith<Lanes16Sse41>(cell, positions);
}

}  // namespace kest
