// The fill of an answer block with SSE4.1, 8 colours of the cell a vector
// (pixel/generic/answer_fill.h), and a small cell's winners and packing
// (pixel/x86/answer_pack_sse.h).
#include <smmintrin.h>

#include "pixel/generic/answer_fill.h"
#include "pixel/x86/answer_pack_sse.h"
#include "pixel/x86/sse41_primitives.h"
#include "pixel/x86/x86_kernels.h"

namespace kest {

void FillAnswersSse41(const AnswerCell& cell, uint16_t* positions) {
  FillAnswersWith<Lanes16Sse41>(cell, positions);
}

uint32_t SmallCellWinnersSse41(const uint16_t* positions) { return WinnersOfSmallCell(positions); }

void PackSmallCellSse41(const uint16_t* positions, const uint8_t* rank, uint32_t bits, uint32_t* block) {
  PackSmallCell(positions, rank, bits, block);
}

}  // namespace kest
