// The fill of an answer block with AVX2, 16 colours of the cell a vector
// (pixel/generic/answer_fill.h), and a small cell's winners and packing
// (pixel/x86/answer_pack_sse.h).
#include <immintrin.h>

#include "pixel/generic/answer_fill.h"
#include "pixel/x86/answer_pack_sse.h"
#include "pixel/x86/avx2_primitives.h"
#include "pixel/x86/x86_kernels.h"

namespace kest {

void FillAnswersAvx2(const AnswerCell& cell, uint16_t* positions) {
  FillAnswersWith<Lanes16Avx2>(cell, positions);
}

uint32_t SmallCellWinnersAvx2(const uint16_t* positions) { return WinnersOfSmallCell(positions); }

void PackSmallCellAvx2(const uint16_t* positions, const uint8_t* rank, uint32_t bits, uint32_t* block) {
  PackSmallCell(positions, rank, bits, block);
}

}  // namespace kest
