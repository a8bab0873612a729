// The nearest mode through the answer blocks: each pixel's cell slot, then
// its answer; the first colour of a cell makes the cell's answers, and cells
// searched colour by colour (the region full) are served out of line. A set's
// run (pext lookups) goes as far as every cell it meets has answers and
// hands back to this loop, which takes a few pixels and hands back again.
#include <cstring>

#include "pixel/answer_cells.h"
#include "pixel/generic/answer_lookup.h"

namespace kest {

namespace {

template <bool kGlobal>
void Walk(AnswerState& s, AnswerNearestRun run, Pixel* pixels, int32_t count) {
  // Locals: the stores to the pixels could otherwise be taken to change them.
  const uint32_t* red = s.split_red + 255;
  const uint32_t* green = s.split_green + 255;
  const uint32_t* blue = s.split_blue + 255;
  const uint32_t* cells = s.cells;
  const uint32_t* region = s.region;
  const AnswerLookup lookup{cells, region, s.palette_colours, s.byte_limit == 0,
                            s.palette_colours != nullptr ? s.pair_colours : nullptr};
  constexpr int32_t kPlainStretch = 16;
  int32_t k = 0;
  while (k < count) {
    if (run != nullptr) {
      k += run(lookup, pixels + k, count - k);
      if (k == count) break;
    }
    const int32_t end = run != nullptr && count - k > kPlainStretch ? k + kPlainStretch : count;
    for (; k < end; ++k) {
      uint32_t own;
      std::memcpy(&own, pixels + k, sizeof own);
      const uint32_t split = red[own >> 16 & 0xFF] + green[own >> 8 & 0xFF] + blue[own & 0xFF];
      const uint32_t slot = cells[split >> 16];
      const uint32_t colour = __builtin_expect(slot >= kAnswerCellPending, 0)
                                  ? ColourOfNewCell(s, split)
                                  : NearestColour<kGlobal>(lookup, slot, split & 0xFFFF);
      const uint32_t value = colour | (own & 0xFF000000u);
      std::memcpy(pixels + k, &value, sizeof value);
    }
  }
}

}  // namespace

void NearestWalk(AnswerState& s, AnswerNearestRun run, Pixel* pixels, int32_t count) {
  if (s.palette_colours != nullptr) return Walk<true>(s, run, pixels, count);
  Walk<false>(s, run, pixels, count);
}

}  // namespace kest
