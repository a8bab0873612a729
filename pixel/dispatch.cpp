#include "pixel/dispatch.h"

#include <cstring>

#include "pixel/answer_blocks.h"
#include "pixel/colour_cells.h"
#include "pixel/emboss_reference.h"
#include "pixel/kernel_limits.h"
#include "pixel/reduce_reference.h"
#include "pixel/scratch.h"

namespace kest {
namespace {

// The loops a row of the table can name. Each but the reference needs a
// loop of the kernel set, and some need scratch memory; a row whose loop the
// set lacks, or whose memory cannot be had, passes the call on to the next
// row that fits it, with no pixel touched.
enum class Loop {
  kAnswerBlocks,         // both modes: the answer blocks (pixel/answer_blocks.h)
  kPackedAnswerBlocks,   // nearest: the same, every cell packed from the start (noise)
  kAcross,               // nearest: a vector of pixels a step, every entry tried
  kGridRemembering,      // nearest: the candidate grid, the colours searched remembered
  kGrid,                 // nearest: the candidate grid
  kChoices,              // carry: a table of each pixel's choice per neighbour choice
  kLanes,                // carry: chains in the lanes of a vector, every entry tried
  kSegmentsThroughGrid,  // carry: chains side by side over segments, the grid's candidates
  kSegments,             // carry: the same, every entry searched
  kReference,            // both: the plain loop
};

constexpr int32_t kNoLimit = 0x7FFFFFFF;

// Frames by the colour cells an evenly spread sample of their pixels falls
// in (SampledCells, of kDispatchSample pixels): flat art and interfaces
// give few, photos more, detailed photos more again, noise nearly one a
// pixel.
constexpr int32_t kFlatCellsMax = 128;
constexpr int32_t kGatheredCellsMax = 640;
constexpr int32_t kDetailedCellsMax = 2048;

// The frames a row fits, by their sampled cells, min to max.
struct Cells {
  int32_t min;
  int32_t max;
};

// A row: the calls it fits (mode, palette sizes, the least frame and the
// frame's sampled cells) and the loop it runs.
struct Row {
  AnswerMode mode;
  int32_t entries_min;
  int32_t entries_max;
  int32_t pixels_min;
  Cells cells;
  Loop loop;
  // The least kernel set the row is for: a loop that pays only in the
  // sets from there on.
  CpuLevel needs = CpuLevel::kBaseline;
};

// Any frame, flat ones, gathered or flat ones, all but noise, busy ones
// (more cells than flat), busy ones short of noise, busy ones short of
// detailed.
constexpr Cells kAnyFrame{0, kNoLimit};
constexpr Cells kFlat{0, kFlatCellsMax};
constexpr Cells kGathered{0, kGatheredCellsMax};
constexpr Cells kDetailed{0, kDetailedCellsMax};
constexpr Cells kBusy{kFlatCellsMax + 1, kNoLimit};
constexpr Cells kBusyDetailed{kFlatCellsMax + 1, kDetailedCellsMax};
constexpr Cells kBusyGathered{kFlatCellsMax + 1, kGatheredCellsMax};
constexpr Cells kNoise{kDetailedCellsMax + 1, kNoLimit};

constexpr AnswerMode kNearest = AnswerMode::kNearest;
constexpr AnswerMode kCarry = AnswerMode::kCarry;

// The decision, first row that fits first. pixel/dispatch.h and the "Which
// loop runs" table of docs/performance.md say the same, with the
// measurements behind each row.
constexpr Row kTable[] = {
    // Nearest mode.
    {kNearest, 65, 16383, 1 << 16, kNoise, Loop::kPackedAnswerBlocks},
    {kNearest, 16, 19, 1 << 16, kFlat, Loop::kAcross, CpuLevel::kAvx512},
    {kNearest, 16, kAcrossPixelsMax, 1 << 16, kFlat, Loop::kAnswerBlocks},
    {kNearest, 32, kAcrossPixelsMax, 1 << 16, kGathered, Loop::kAnswerBlocks},
    {kNearest, 48, kAcrossPixelsMax, 1 << 18, kDetailed, Loop::kAnswerBlocks},
    {kNearest, 32, kAcrossPixelsMax, 1 << 20, kDetailed, Loop::kAnswerBlocks},
    {kNearest, 1, kAcrossPixelsMax, 1, kAnyFrame, Loop::kAcross},
    {kNearest, 65, 4095, 1 << 16, kAnyFrame, Loop::kAnswerBlocks},
    {kNearest, 4096, 16383, 1 << 16, kBusy, Loop::kAnswerBlocks},
    {kNearest, 16384, 32767, 1 << 16, kBusyDetailed, Loop::kAnswerBlocks},
    {kNearest, 4096, 32767, 1 << 20, kFlat, Loop::kAnswerBlocks},
    {kNearest, 32768, kMaxVectorPalette, 1 << 20, kBusyGathered, Loop::kAnswerBlocks},
    {kNearest, kMaxVectorPalette + 1, kNoLimit, 64, kAnyFrame, Loop::kAnswerBlocks},
    {kNearest, 512, kMaxVectorPalette, 1, kFlat, Loop::kGridRemembering},
    {kNearest, 32768, kMaxVectorPalette, 1, kAnyFrame, Loop::kGridRemembering},
    {kNearest, 65, kMaxVectorPalette, 1, kAnyFrame, Loop::kGrid},
    {kNearest, 1, kNoLimit, 1, kAnyFrame, Loop::kReference},
    // Carry mode.
    {kCarry, 2, kChoiceTableMax, 1 << 16, kFlat, Loop::kLanes},
    {kCarry, 1, kChoiceTableMax, 1, kAnyFrame, Loop::kChoices},
    {kCarry, 1, kChoiceTableMax, 1, kAnyFrame, Loop::kReference},
    {kCarry, 32, kAcrossPixelsMax, 1 << 20, kAnyFrame, Loop::kLanes, CpuLevel::kAvx512},
    {kCarry, 32, kAcrossPixelsMax, 1 << 16, kFlat, Loop::kAnswerBlocks},
    {kCarry, 48, kAcrossPixelsMax, 1 << 20, kGathered, Loop::kAnswerBlocks},
    {kCarry, 48, kAcrossPixelsMax, 1 << 22, kDetailed, Loop::kAnswerBlocks},
    {kCarry, 5, kAcrossPixelsMax, 1, kAnyFrame, Loop::kLanes},
    {kCarry, 32, 16383, 1 << 16, kAnyFrame, Loop::kAnswerBlocks},
    {kCarry, 16384, kMaxVectorPalette, 1 << 18, kDetailed, Loop::kAnswerBlocks},
    {kCarry, kMaxVectorPalette + 1, kNoLimit, 64, kAnyFrame, Loop::kAnswerBlocks},
    {kCarry, 100, kMaxVectorPalette, 1, kAnyFrame, Loop::kSegmentsThroughGrid},
    {kCarry, 5, 99, 1, kAnyFrame, Loop::kSegments},
    {kCarry, 1, kNoLimit, 1, kAnyFrame, Loop::kReference},
};

// The frame's sampled cells, worked out the first time a row asks.
class FrameFacts {
 public:
  explicit FrameFacts(PixelImage image) : image_(image) {}
  bool Fits(const Row& row) {
    if (row.cells.min == 0 && row.cells.max == kNoLimit) return true;
    if (cells_ < 0) cells_ = SampledCells(image_.pixels, PixelCount(image_.width, image_.height));
    return cells_ >= row.cells.min && cells_ <= row.cells.max;
  }

 private:
  PixelImage image_;
  int32_t cells_ = -1;
};

bool SetHas(const KernelSet& set, Loop loop) {
  switch (loop) {
    case Loop::kAnswerBlocks:
    case Loop::kPackedAnswerBlocks:
      return set.answer_fill != nullptr;
    case Loop::kAcross:
      return set.nearest_across != nullptr;
    case Loop::kGridRemembering:
    case Loop::kGrid:
      return set.nearest_grid != nullptr;
    case Loop::kChoices:
      return set.carry_choices != nullptr;
    case Loop::kLanes:
      return set.carry_lanes != nullptr;
    case Loop::kSegmentsThroughGrid:
    case Loop::kSegments:
      return set.carry_segments != nullptr;
    case Loop::kReference:
      return true;
  }
  return false;
}

// Runs `loop` and returns true, or returns false with no pixel touched when
// its memory cannot be had.
bool Run(Loop loop, const KernelSet& set, AnswerMode mode, PaletteView palette, PixelImage image) {
  Pixel* pixels = image.pixels;
  const int32_t count = PixelCount(image.width, image.height);
  switch (loop) {
    case Loop::kAnswerBlocks:
    case Loop::kPackedAnswerBlocks: {
      // Lookups with pext only where it is fast; elsewhere shifts and tables.
      const AnswerNearestRun nearest_run = DetectFastPext() ? set.answer_nearest_run : nullptr;
      return ReduceByAnswerBlocks(
          palette, image, mode,
          AnswerOptions{set.answer_fill, set.answer_winners, set.answer_pack,
                        mode == kNearest ? nearest_run : nullptr,
                        mode == kCarry ? set.answer_carry_run : nullptr, 0, set.answer_prune,
                        loop == Loop::kAnswerBlocks, set.answer_fill_bytes});
    }
    case Loop::kAcross:
      set.nearest_across(palette, pixels, count);
      return true;
    case Loop::kGridRemembering:
    case Loop::kGrid: {
      ScratchGrid grid(palette, true, set.answer_prune);
      if (!grid) return false;
      ScratchArray<uint64_t> remembered(loop == Loop::kGridRemembering ? kRememberSlots : 0);
      // Without room to remember, the plain grid row below would run the
      // same loop: run it here rather than build the grid twice.
      set.nearest_grid(grid.get(), remembered.get(), pixels, count);
      return true;
    }
    case Loop::kChoices:
      set.carry_choices(palette, pixels, count);
      return true;
    case Loop::kLanes: {
      ScratchGrid columns(palette, false, nullptr);
      ScratchArray<uint32_t> saved(kSavedPixels);
      if (!columns || !saved) return false;
      set.carry_lanes(palette, columns.get()->whole, saved.get(), pixels, count);
      return true;
    }
    case Loop::kSegmentsThroughGrid:
    case Loop::kSegments: {
      // The window first: a call that cannot have it builds no grid.
      ScratchArray<uint32_t> saved(kSavedPixels);
      if (!saved) return false;
      ScratchGrid grid(palette, loop == Loop::kSegmentsThroughGrid, set.answer_prune);
      if (!grid) return false;
      set.carry_segments(grid.get(), saved.get(), pixels, count);
      return true;
    }
    case Loop::kReference:
      if (mode == kNearest) {
        ReduceNearest(palette, image);
      } else {
        ReduceCarry(palette, image);
      }
      return true;
  }
  return false;
}

void Reduce(const KernelSet& set, AnswerMode mode, PaletteView palette, PixelImage image) {
  const int32_t count = PixelCount(image.width, image.height);
  if (count <= 0) return;
  FrameFacts frame(image);
  for (const Row& row : kTable) {
    if (row.mode != mode || palette.count < row.entries_min || palette.count > row.entries_max ||
        count < row.pixels_min || set.needs < row.needs || !SetHas(set, row.loop) || !frame.Fits(row)) {
      continue;
    }
    if (Run(row.loop, set, mode, palette, image)) return;
  }
}

// True when the two runs of `count` pixels share bytes without starting at
// the same address. Compared as integers: the buffers may be unrelated
// objects, which pointer comparison does not order.
bool OverlapOtherThanExactly(const Pixel* image, const Pixel* map, int32_t count) {
  const auto a = reinterpret_cast<uintptr_t>(image);
  const auto b = reinterpret_cast<uintptr_t>(map);
  const uintptr_t bytes = static_cast<uintptr_t>(count) * sizeof(Pixel);
  return a != b && a < b + bytes && b < a + bytes;
}

}  // namespace

int32_t SampledCells(const Pixel* pixels, int32_t count) {
  if (count <= 0) return 0;
  const int32_t samples = count < kDispatchSample ? count : kDispatchSample;
  uint64_t seen[kCellCount / 64] = {};
  int32_t cells = 0;
  for (int32_t i = 0; i < samples; ++i) {
    const Pixel& p = pixels[static_cast<int64_t>(i) * count / samples];
    const int32_t cell = CellOf(p.red, p.green, p.blue);
    const uint64_t bit = uint64_t{1} << (cell % 64);
    if ((seen[cell / 64] & bit) == 0) {
      seen[cell / 64] |= bit;
      ++cells;
    }
  }
  return cells;
}

void ReduceNearestWith(const KernelSet& set, PaletteView palette, PixelImage image) {
  Reduce(set, kNearest, palette, image);
}

void ReduceCarryWith(const KernelSet& set, PaletteView palette, PixelImage image) {
  Reduce(set, kCarry, palette, image);
}

void EmbossTintWith(const KernelSet& set, ColorNumber first, ColorNumber second, Pixel* image,
                    const Pixel* map, int32_t count) {
  if (count <= 0) return;
  if (OverlapOtherThanExactly(image, map, count)) return EmbossTint(first, second, image, map, count);
  set.emboss_tint(first, second, image, map, count);
}

}  // namespace kest
