#include "pixel/dispatch.h"

#include "pixel/answer_blocks.h"
#include "pixel/emboss_reference.h"
#include "pixel/kernel_limits.h"
#include "pixel/reduce_reference.h"
#include "pixel/scratch.h"

namespace kest {
namespace {

// From this many entries on, the nearest mode's steps try only the entries
// that can be nearest to some colour of the box around their pixels.
constexpr int32_t kBoxPruningMin = 48;
// From this many entries on, the nearest mode remembers the colours it has
// searched: the cells' lists grow with the palette, and a photo repeats
// colours far more often than in runs. Below, a lookup costs about what it
// saves (on the bundled photo: no gain at 256 entries, a tenth at 512, a
// fifth at 1024).
constexpr int32_t kRememberMin = 512;
// From this many entries on, the carry mode searches the grid's candidates
// rather than every entry.
constexpr int32_t kCarryGridMin = 100;

// The answer blocks pay for their fills from this many pixels on, and from
// kAnswerHugeMinPixels beyond the vector loops' palettes, where the next
// path is the reference, whose cost per pixel is the palette's size.
constexpr int32_t kAnswerMinPixels = 1 << 16;
constexpr int32_t kAnswerHugeMinPixels = 64;

bool AnswerBlocksTake(int32_t palette_count, int32_t pixel_count, int32_t palette_min) {
  if (palette_count < palette_min) return false;
  return pixel_count >= (palette_count > kMaxVectorPalette ? kAnswerHugeMinPixels : kAnswerMinPixels);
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

void ReduceNearestWith(const KernelSet& set, PaletteView palette, PixelImage image) {
  const int32_t count = PixelCount(image.width, image.height);
  if (count <= 0) return;
  Pixel* pixels = image.pixels;
  // The answer blocks touch no pixel when their memory cannot be had. Their
  // lookups use pext only where it is fast; elsewhere shifts and tables.
  const AnswerNearestRun run = DetectFastPext() ? set.answer_nearest_run : nullptr;
  if (set.answer_fill != nullptr && AnswerBlocksTake(palette.count, count, kAnswerNearestMin) &&
      ReduceByAnswerBlocks(palette, image, AnswerMode::kNearest,
                           AnswerOptions{set.answer_fill, set.answer_winners, set.answer_pack, run, nullptr,
                                         0, set.answer_prune})) {
    return;
  }
  if (set.nearest_across == nullptr || palette.count > kMaxVectorPalette)
    return ReduceNearest(palette, image);
  if (palette.count <= kAcrossPixelsMax) {
    if (set.nearest_across_pruned != nullptr && palette.count >= kBoxPruningMin) {
      ScratchGrid columns(palette, false);
      if (columns) return set.nearest_across_pruned(palette, columns.get()->whole, pixels, count);
    }
    return set.nearest_across(palette, pixels, count);
  }
  ScratchGrid grid(palette, true);
  if (!grid) return ReduceNearest(palette, image);
  // Without the memory for remembered colours, every run is searched.
  ScratchArray<uint64_t> remembered(palette.count >= kRememberMin ? kRememberSlots : 0);
  set.nearest_grid(grid.get(), remembered.get(), pixels, count);
}

void ReduceCarryWith(const KernelSet& set, PaletteView palette, PixelImage image) {
  const int32_t count = PixelCount(image.width, image.height);
  if (count <= 0) return;
  Pixel* pixels = image.pixels;
  // Chains in lanes, where the set has them, stay faster than the answer
  // blocks' chains on the smaller palettes they take.
  const bool lanes = set.carry_lanes != nullptr && palette.count < kAnswerCarryOverLanesMin;
  if (set.answer_fill != nullptr && AnswerBlocksTake(palette.count, count, kAnswerCarryMin) && !lanes &&
      ReduceByAnswerBlocks(palette, image, AnswerMode::kCarry,
                           AnswerOptions{set.answer_fill, set.answer_winners, set.answer_pack, nullptr,
                                         set.answer_carry_run, 0, set.answer_prune})) {
    return;
  }
  if (set.carry_chain == nullptr || palette.count > kMaxVectorPalette) return ReduceCarry(palette, image);
  if (palette.count <= kChoiceTableMax) {
    if (set.carry_choices != nullptr) return set.carry_choices(palette, pixels, count);
    return ReduceCarry(palette, image);
  }
  ScratchGrid grid(palette, palette.count >= kCarryGridMin);
  if (!grid) return ReduceCarry(palette, image);
  ScratchArray<uint32_t> saved(kSavedPixels);
  if (!saved) return set.carry_chain(grid.get(), pixels, count);
  if (palette.count <= kAcrossPixelsMax && set.carry_lanes != nullptr) {
    return set.carry_lanes(palette, grid.get()->whole, saved.get(), pixels, count);
  }
  set.carry_segments(grid.get(), saved.get(), pixels, count);
}

void EmbossTintWith(const KernelSet& set, ColorNumber first, ColorNumber second, Pixel* image,
                    const Pixel* map, int32_t count) {
  if (count <= 0) return;
  if (OverlapOtherThanExactly(image, map, count)) return EmbossTint(first, second, image, map, count);
  set.emboss_tint(first, second, image, map, count);
}

}  // namespace kest
