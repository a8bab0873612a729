// The answer blocks' memory and the choice of walk: everything a call needs
// is taken before the first pixel is touched, so a call that cannot have it
// returns with the image as it was. See answer_blocks.h.
#include "pixel/answer_blocks.h"

#include <algorithm>
#include <new>

#include "pixel/answer_cells.h"
#include "pixel/scratch.h"

namespace kest {
namespace {

constexpr std::size_t kWindowBytes = 2 * sizeof(uint32_t) * kAnswerLanes * kAnswerLaneSegment;
// Everything but the region, at its largest (kMaxCellCandidates candidates,
// the carry mode's window), with room for the allocator's rounding.
constexpr std::size_t kFixedBytes = sizeof(uint32_t) * kAnswerCells + sizeof(BoxSlot) * kBoxSlots +
                                    (3 + sizeof(uint32_t) + sizeof(uint16_t)) * kMaxCellCandidates +
                                    kWindowBytes + sizeof(AnswerState) + 4096;
// The region takes the rest of the bound, in whole words.
constexpr std::size_t kMaxRegionBytes = (kMaxAnswerScratchBytes - kFixedBytes) / 4 * 4;
static_assert(kMaxRegionBytes > (std::size_t{6} << 20), "the region is most of the bound");

}  // namespace

bool ReduceByAnswerBlocks(PaletteView palette, PixelImage image, AnswerMode mode,
                          const AnswerOptions& options) noexcept {
  const int32_t count = PixelCount(image.width, image.height);
  if (count <= 0 || palette.count <= 0) return false;
  const uint32_t candidates = std::min<uint32_t>(static_cast<uint32_t>(palette.count), kMaxCellCandidates);
  const std::size_t region_bytes =
      options.region_bytes != 0 ? std::min(options.region_bytes, kMaxRegionBytes) : kMaxRegionBytes;
  const auto region_words = std::max<uint32_t>(1, static_cast<uint32_t>(region_bytes / sizeof(uint32_t)));

  ScratchArray<uint32_t> cells(kAnswerCells);
  ScratchArray<BoxSlot> boxes(kBoxSlots);
  // 15 words more, for the region to start a cache line (whole words only).
  ScratchArray<uint32_t> region(region_words + 15);
  ScratchArray<uint8_t> channels(3 * static_cast<std::size_t>(candidates));
  ScratchArray<uint32_t> index(candidates);
  ScratchArray<uint16_t> winner_of(candidates);
  // The carry mode's window in lanes: the pixels as read, the colours chosen.
  ScratchArray<uint32_t> window(mode == AnswerMode::kCarry ? kWindowBytes / sizeof(uint32_t) : 0);
  ScratchArray<AnswerState> state(1);
  if (!cells || !boxes || !region || !channels || !index || !winner_of ||
      (mode == AnswerMode::kCarry && !window) || !state) {
    return false;
  }
  AnswerState& s = *new (state.get()) AnswerState;
  s.cells = cells.get();
  s.boxes = boxes.get();
  s.region = region.get();
  while (reinterpret_cast<uintptr_t>(s.region) % 64 != 0) ++s.region;
  s.red = channels.get();
  s.green = s.red + candidates;
  s.blue = s.green + candidates;
  s.index = index.get();
  s.winner_of = winner_of.get();
  s.candidate_capacity = candidates;
  s.small_winners = options.winners != nullptr ? options.winners : SmallCellWinnersPlain;
  s.small_pack = options.pack != nullptr ? options.pack : PackSmallCellPlain;
  s.fill_bytes = options.fill_bytes;
  StartAnswerState(s, palette, options.fill, options.prune, mode == AnswerMode::kNearest,
                   mode == AnswerMode::kNearest && options.byte_blocks, region_words);
  if (mode == AnswerMode::kCarry) {
    const AnswerCarryRun run = options.carry_run != nullptr ? options.carry_run : CarryLanesPlain;
    uint32_t* originals = window.get();
    CarryWindows(s, run, originals, originals + kAnswerLanes * kAnswerLaneSegment, image.pixels, count);
  } else {
    NearestWalk(s, options.nearest_run, image.pixels, count);
  }
  return true;
}

}  // namespace kest
