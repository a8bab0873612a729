/*
 * Blows a small input up into a frame of thousands of pixels and compares the kernel sets with the
 * reference on it. A byte of the plan picks the size, run length and noise, and the frame depends
 * only on the plan and the input pixels, so a failure can be repeated. Each run starts from its
 * own copy of that frame. Differences come back as text and the caller does the aborting.
 */
#include "fuzz/large_frame.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "pixel/answer_blocks.h"
#include "pixel/dispatch.h"
#include "pixel/kernel_limits.h"
#include "pixel/kernel_set.h"
#include "pixel/reduce_reference.h"

namespace kest::fuzz {
namespace {

// Two of the largest carry window and a tail, and a frame past the answer
// blocks' least size (2^16).
constexpr int32_t kCounts[] = {2 * kSavedPixels + 977, (1 << 16) + 301};
// One pixel each, short runs, runs of the windows' run tests, long runs.
constexpr int32_t kStretches[] = {1, 3, 16, 200};
// None (only the input's colours), the low bits (near colours: ties and
// crowded cells), a nibble a channel, anything (noise).
constexpr uint32_t kScatters[] = {0, 0x010101, 0x0F0F0F, 0xFFFFFF};

// Keeps no state, so equal inputs give equal bits. Each step can be undone, so different inputs
// never collide before the scatter mask is applied.
uint32_t Scramble(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  return x ^ (x >> 16);
}

// Needs input_count above zero, as it is a divisor. With stretch 3 and two input pixels, places 0
// to 2 repeat the first, 3 to 5 the second and 6 to 8 the first again.
std::vector<uint8_t> MakeFrame(const LargeFrameShape& shape, uint32_t seed, const Pixel* pixels,
                               int32_t input_count) {
  std::vector<uint8_t> frame(4 * static_cast<std::size_t>(shape.count));
  for (int32_t i = 0; i < shape.count; ++i) {
    uint32_t pixel;
    std::memcpy(&pixel, pixels + (i / shape.stretch) % input_count, sizeof pixel);
    // The hash takes the run's number, not the pixel's, so a whole run keeps one colour, while a
    // later run of the same input pixel can differ.
    pixel ^= Scramble(static_cast<uint32_t>(i / shape.stretch) ^ seed) & shape.scatter;
    std::memcpy(frame.data() + 4 * static_cast<std::size_t>(i), &pixel, sizeof pixel);
  }
  return frame;
}

// A view, not a copy: the vector must outlive it and keep its size.
PixelImage ImageOf(std::vector<uint8_t>& frame) {
  return PixelImage{reinterpret_cast<Pixel*>(frame.data()), static_cast<int32_t>(frame.size() / 4), 1};
}

}  // namespace

LargeFrameShape LargeFrameShapeOf(uint8_t large_frame) {
  // Bit 0 picks the count, bits 1 and 2 the stretch, bits 3 and 4 the scatter. Kind 13 gives 65837
  // pixels, stretch 16 and scatter 0x010101.
  const unsigned kind = (large_frame - 1u) % kLargeFrameKinds;
  return LargeFrameShape{kCounts[kind & 1], kStretches[(kind >> 1) & 3], kScatters[(kind >> 3) & 3]};
}

std::string CheckLargeFrame(const CallPlan& plan, const BuiltCall& built, const Pixel* pixels) {
  const LargeFrameShape shape = LargeFrameShapeOf(plan.large_frame);
  const PaletteView palette{built.palette, built.palette_length};
  const std::vector<uint8_t> before = MakeFrame(shape, plan.fill_seed, pixels, built.count);
  std::vector<uint8_t> expected = before;
  (built.carry ? ReduceCarry : ReduceNearest)(palette, ImageOf(expected));

  std::string failure;
  const auto note = [&](const char* what, const char* set_name, const std::vector<uint8_t>& got) {
    // Once a failure is noted, later differences are ignored. Past this line the two frames are
    // known to differ, so the search below must stop.
    if (!failure.empty() || got == expected) return;
    std::size_t at = 0;
    while (got[at] == expected[at]) ++at;
    char shape_text[96];
    std::snprintf(shape_text, sizeof shape_text, " of a frame of %d pixels (stretch %d, scatter 0x%06X)",
                  static_cast<int>(shape.count), static_cast<int>(shape.stretch), shape.scatter);
    failure = std::string(what) + " with the " + set_name + " set differ from the reference at byte " +
              std::to_string(at) + shape_text;
  };
  for (const KernelSet* set = AllKernelSets().begin; set != AllKernelSets().end; ++set) {
    if (set->needs > DetectCpuLevel()) continue;
    std::vector<uint8_t> frame = before;
    (built.carry ? ReduceCarryWith : ReduceNearestWith)(*set, palette, ImageOf(frame));
    note("the dispatch's loops", set->name, frame);
    if (set->answer_fill == nullptr) continue;
    // The answer blocks whatever the table would choose, so that their
    // windows meet every kind of frame.
    frame = before;
    AnswerOptions options{};
    options.fill = set->answer_fill;
    options.winners = set->answer_winners;
    options.pack = set->answer_pack;
    options.prune = set->answer_prune;
    options.carry_run = set->answer_carry_run;
    // The nearest run is offered only where pext is fast.
    options.nearest_run = DetectFastPext() ? set->answer_nearest_run : nullptr;
    if (ReduceByAnswerBlocks(palette, ImageOf(frame), built.carry ? AnswerMode::kCarry : AnswerMode::kNearest,
                             options)) {
      note("the answer blocks", set->name, frame);
    } else if (frame != before) {
      failure =
          std::string("the answer blocks with the ") + set->name + " set declined but changed the frame";
    }
  }
  return failure;
}

}  // namespace kest::fuzz
