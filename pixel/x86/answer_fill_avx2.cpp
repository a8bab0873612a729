// The fill of an answer block with AVX2, 16 colours of the cell a vector
// (pixel/generic/answer_fill.h).
#include <immintrin.h>

#include "pixel/generic/answer_fill.h"
#include "pixel/x86/avx2_primitives.h"
#include "pixel/x86/x86_kernels.h"

namespace kest {

void FillAnswersAvx2(const AnswerCell& cell, uint16_t* positions) {
  FillAnswersWith<Lanes16Avx2>(cell, positions);
}

}  // namespace kest
