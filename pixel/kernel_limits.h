// The sizes the vector loops are built for: the largest palettes each loop
// can take (lane counts, index widths) and the scratch blocks the caller
// hands them. Which loop runs a call is the dispatch's table
// (pixel/dispatch.cpp), not here. Plain constants, shared by every
// instruction set.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kest {

// Up to this many entries every entry is tried for a whole vector of pixels
// at a time: the key (distance times 64 plus entry index) leaves 6 bits for
// the index.
constexpr int32_t kAcrossPixelsMax = 64;

// Up to this many entries the carry mode can work from a table of each
// pixel's choice under every choice of its neighbour (4 bits a choice).
constexpr int32_t kChoiceTableMax = 4;

// Largest palette the vector loops take: candidate indices are 16-bit.
constexpr int32_t kMaxVectorPalette = 65535;

// The colours the nearest mode remembers: 2^16 slots of 8 bytes (512 KiB).
constexpr int kRememberBits = 16;
constexpr size_t kRememberSlots = size_t{1} << kRememberBits;

// Chains the carry mode runs side by side: kChains interleaved over
// segments of kSegment pixels, kLanes in the lanes of a vector over segments
// of kLaneSegment, or kWideLanes in a 512-bit vector over segments of
// kWideLaneSegment: 31 cache lines, so that the 32 places a step reads and
// writes fall in as many sets of the L1 cache (at 512 pixels, 2 KiB apart,
// they fall in two sets, more than their ways hold, and the walk took 1.8
// times as long). A window of any keeps its pixels as they were in a
// scratch block of kSavedPixels.
constexpr int kChains = 4;
constexpr int32_t kSegment = 2048;
constexpr int kLanes = 16;
constexpr int32_t kLaneSegment = 512;
constexpr int kWideLanes = 32;
constexpr int32_t kWideLaneSegment = 496;
constexpr int32_t kSavedPixels = kWideLanes * kWideLaneSegment;
static_assert(kSavedPixels >= kChains * kSegment && kSavedPixels >= kLanes * kLaneSegment,
              "every window fits the scratch block");

}  // namespace kest
