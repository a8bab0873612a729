// The rows of the frame-kind table: each kind of frame (workload.h) with
// its palettes in both modes, called through Lua as a script calls the
// module, and the plain reference loop where a speed-up over it is a goal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/operations.h"

namespace kest::bench {

struct KindRow {
  std::string frame;    // a FrameKinds() name
  std::string palette;  // "fixed-256", "own-256" (the frame's median cut), "colours-4096"
  std::vector<uint32_t> colours;
  Kind mode;                 // kNearest or kCarry
  bool plain;                // the plain reference loop is timed too, under name() + "/plain"
  std::string name() const;  // "kind/mosaic-1080p/fixed-256/nearest"
};

// The palette sizes on either side of each size where the dispatch's table
// changes from one loop to another. When the engine's thresholds move, edit
// this list alone: the rows, the reference checks and the table follow.
constexpr int kDispatchEdgeSizes[] = {31,    32,    33,    47,    48,    49,    63,    64,
                                      65,    511,   512,   513,   4095,  4096,  4097,  16383,
                                      16384, 16385, 32767, 32768, 32769, 65535, 65536, 65537};

// The frame sizes, in pixels, on either side of where the dispatch's table
// changes with the frame (the answer blocks take frames of 65,536 pixels or
// more from 65 entries, and of 2^18 from 4096 entries on busy frames, which
// a row of photo crops is, and from 16,384; beyond 65,535 entries, of 64 or
// more), each with a palette of `entries` of the frame's colours: one row
// of crops of the photos. Edit with kDispatchEdgeSizes. (The table's
// changes with the frame's sampled cells, at 16-64 entries, are held by
// the kernel tests.)
struct PixelEdge {
  int pixels;
  int entries;
};
constexpr PixelEdge kDispatchEdgePixels[] = {{65535, 256},   {65536, 256},    {65537, 256},    {262143, 4096},
                                             {262144, 4096}, {262143, 16384}, {262144, 16384}, {63, 65536},
                                             {64, 65536},    {65, 65536}};

// Palettes beyond this many entries are measured on the small mosaic
// ("mosaic-216p") rather than at 1080p: the reference loop that checks each
// row would take minutes a call in the carry mode at full size.
constexpr int kEdgeFullFrameMax = 4096;

// Every row, the kinds' table first, then the dispatch's edges.
const std::vector<KindRow>& KindRows();

}  // namespace kest::bench
