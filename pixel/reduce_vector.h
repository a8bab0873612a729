// The vector variants of the palette reduction loops, one pair per
// instruction set, each compiled with that set's flags in a file of its own.
// Same contract and same bytes as ReduceNearest and ReduceCarry.
#pragma once

#include "kest/pixel.h"

namespace kest {

#if defined(__x86_64__) || defined(__i386__)
void ReduceNearestAvx2(PaletteView palette, PixelImage image);
void ReduceCarryAvx2(PaletteView palette, PixelImage image);
#endif

}  // namespace kest
