// Every x86 variant of the pixel loops, one group per instruction set, each
// defined in files of their own compiled with that set's flags (see
// pixel/CMakeLists.txt). The kernel table (pixel/kernel_set.cpp) lists them;
// the dispatch (pixel/dispatch.cpp) decides which one a call runs. Each
// gives the bytes of the reference loops; where much faster they store whole
// pixels, writing byte 3 back with the value just read from it (never
// another value, and never letting it count).
#pragma once

#include <cstdint>

#include "kest/color.h"
#include "kest/pixel.h"
#include "pixel/answer_blocks.h"
#include "pixel/candidate_grid.h"

namespace kest {

// SSE4.1 (pixel/x86/*_sse41.cpp): 8 lanes of 16 bits.
void NearestAcrossSse41(PaletteView palette, Pixel* pixels, int32_t count);
void NearestGridSse41(CandidateGrid* grid, uint64_t* remembered, Pixel* pixels, int32_t count);
void CarrySegmentsSse41(CandidateGrid* grid, uint32_t* saved, Pixel* pixels, int32_t count);
void FillAnswersSse41(const AnswerCell& cell, uint16_t* positions);
void FillAnswerBytesSse41(const AnswerCell& cell, const uint8_t* table, uint8_t* bytes);
void PruneColumnsSse41(const PruneColumns& columns, uint32_t count, const PruneBox& box, uint32_t* kept);
uint32_t SmallCellWinnersSse41(const uint16_t* positions);
void PackSmallCellSse41(const uint16_t* positions, const uint8_t* rank, uint32_t bits, uint32_t* block);
int32_t AnswerCarryRunSse41(const AnswerLookup& lookup, AnswerLanes* lanes, int32_t from, int32_t steps);
void EmbossTintSse41(ColorNumber first, ColorNumber second, Pixel* image, const Pixel* map, int32_t count);

// AVX2 (pixel/x86/*_avx2.cpp): 16 lanes of 16 bits.
void NearestAcrossAvx2(PaletteView palette, Pixel* pixels, int32_t count);
void NearestGridAvx2(CandidateGrid* grid, uint64_t* remembered, Pixel* pixels, int32_t count);
void CarryChoicesAvx2(PaletteView palette, Pixel* pixels, int32_t count);
void CarryLanesAvx2(PaletteView palette, const CandidateList& whole, uint32_t* saved, Pixel* pixels,
                    int32_t count);
void CarrySegmentsAvx2(CandidateGrid* grid, uint32_t* saved, Pixel* pixels, int32_t count);
void FillAnswersAvx2(const AnswerCell& cell, uint16_t* positions);
void FillAnswerBytesAvx2(const AnswerCell& cell, const uint8_t* table, uint8_t* bytes);
void PruneColumnsAvx2(const PruneColumns& columns, uint32_t count, const PruneBox& box, uint32_t* kept);
uint32_t SmallCellWinnersAvx2(const uint16_t* positions);
void PackSmallCellAvx2(const uint16_t* positions, const uint8_t* rank, uint32_t bits, uint32_t* block);
int32_t AnswerCarryRunAvx2(const AnswerLookup& lookup, AnswerLanes* lanes, int32_t from, int32_t steps);
// With BMI2 too (its pext): the dispatch calls it only where pext is fast.
int32_t AnswerNearestRunBmi2(const AnswerLookup& lookup, Pixel* pixels, int32_t count);
void EmbossTintAvx2(ColorNumber first, ColorNumber second, Pixel* image, const Pixel* map, int32_t count);

// AVX-512 F, BW, DQ and VL (pixel/x86/*_avx512.cpp): 32 lanes of 16 bits.
void NearestAcrossAvx512(PaletteView palette, Pixel* pixels, int32_t count);
void CarryChoicesAvx512(PaletteView palette, Pixel* pixels, int32_t count);
void FillAnswersAvx512(const AnswerCell& cell, uint16_t* positions);
void FillAnswerBytesAvx512(const AnswerCell& cell, const uint8_t* table, uint8_t* bytes);
int32_t AnswerCarryRunAvx512(const AnswerLookup& lookup, AnswerLanes* lanes, int32_t from, int32_t steps);
void PackSmallCellAvx512(const uint16_t* positions, const uint8_t* rank, uint32_t bits, uint32_t* block);
void CarryLanesAvx512(PaletteView palette, const CandidateList& whole, uint32_t* saved, Pixel* pixels,
                      int32_t count);
void EmbossTintAvx512(ColorNumber first, ColorNumber second, Pixel* image, const Pixel* map, int32_t count);

}  // namespace kest
