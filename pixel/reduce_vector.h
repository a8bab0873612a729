// The vector variants of the palette reduction loops, one pair per
// instruction set, each compiled with that set's flags in a file of its own.
// Same contract and same bytes as ReduceNearest and ReduceCarry.
#pragma once

#include <cstdint>

#include "kest/pixel.h"

namespace kest {

#if defined(__x86_64__) || defined(__i386__)
void ReduceNearestSse41(PaletteView palette, PixelImage image);
void ReduceCarrySse41(PaletteView palette, PixelImage image);
void ReduceNearestAvx2(PaletteView palette, PixelImage image);
void ReduceCarryAvx2(PaletteView palette, PixelImage image);

// BuildGridCell with AVX2, for the AVX2 kernels; the same candidates.
struct CandidateGrid;
void BuildGridCellAvx2(CandidateGrid* grid, int32_t cell) noexcept;
#endif

}  // namespace kest
