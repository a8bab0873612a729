// The vector variants of the palette reduction loops, one pair per
// instruction set, each compiled with that set's flags in a file of its own.
// Same bytes as ReduceNearest and ReduceCarry, with one difference in how
// they get there: where it is much faster they store whole pixels, writing
// byte 3 back with the value just read from it (never another value, and
// never letting it count).
//
// Memory per call, taken with malloc and freed before returning; when it
// cannot be had the call takes a path that needs none, with the same bytes:
// - nearest, 48 to 64 entries: the entries in columns, 640 bytes;
// - nearest, more than 64: the candidate grid (CandidateGrid): 256 KiB of
//   cells, at most 16384 blocks of candidates (2.5 MiB), and the whole
//   palette in columns, 160 bytes per 16 entries; from 512 entries on, also
//   a table of the colours searched (65536 slots of 8 bytes, 512 KiB);
// - carry, more than 4 entries: the entries in columns, a copy of 8192
//   pixels (32 KiB), and from 100 entries on the grid as above.
// Palettes of more than 65535 entries go to the reference loops.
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
