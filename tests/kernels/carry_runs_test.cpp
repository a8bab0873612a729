// The carry mode on runs of equal pixels, held to the reference byte for
// byte: every kernel set through the dispatch (so the table of choices, the
// lanes, the chains over segments and the answer blocks, as each palette
// size and frame takes them) and the answer blocks with every set's lanes.
// A run is walked by its first pixels until its colours repeat, then filled;
// the faults that could hide there are a run's length or its pattern's phase
// off by one, a skip across a pixel that differs, a run cut by a window's
// end or the frame's, and a run whose colours do not settle soon. Byte 3
// differs in every pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pixel/answer_blocks.h"
#include "pixel/dispatch.h"
#include "pixel/kernel_set.h"
#include "pixel/reduce_reference.h"
#include "tests/kernels/cpu_requirement.h"

namespace kest {
namespace {

using Palette = std::vector<PaletteEntry>;
using Bytes = std::vector<uint8_t>;
using Random = std::mt19937;

uint8_t Byte(Random& r) { return static_cast<uint8_t>(r() & 0xFF); }

PixelImage ImageOf(Bytes& pixels) {
  return {reinterpret_cast<Pixel*>(pixels.data()), static_cast<int32_t>(pixels.size() / 4), 1};
}
PaletteView ViewOf(const Palette& palette) { return {palette.data(), static_cast<int32_t>(palette.size())}; }

// A frame written run after run from its last pixel down (the order the
// carry walks), each run's colour given by `colour_of`, byte 3 random.
struct RunFrame {
  Bytes pixels;
  int32_t filled = 0;  // pixels from the end already written
  explicit RunFrame(int32_t count) : pixels(static_cast<std::size_t>(count) * 4) {}
  int32_t Count() const { return static_cast<int32_t>(pixels.size() / 4); }
  int32_t Left() const { return Count() - filled; }
  void Run(int32_t length, const uint8_t bgr[3], Random& r) {
    for (int32_t i = 0; i < length && filled < Count(); ++i, ++filled) {
      uint8_t* p = &pixels[static_cast<std::size_t>(Count() - 1 - filled) * 4];
      std::memcpy(p, bgr, 3);
      p[3] = Byte(r);
    }
  }
};

// A run's colour: a palette entry nudged, a grey, or anything.
void RunColour(const Palette& palette, Random& r, uint8_t bgr[3]) {
  switch (r() % 3) {
    case 0: {
      const PaletteEntry& e = palette[r() % palette.size()];
      const uint8_t entry[3] = {e.blue, e.green, e.red};
      for (int i = 0; i < 3; ++i)
        bgr[i] = static_cast<uint8_t>(std::clamp(entry[i] + int(r() % 41) - 20, 0, 255));
      break;
    }
    case 1:
      bgr[0] = bgr[1] = bgr[2] = Byte(r);
      break;
    default:
      for (int i = 0; i < 3; ++i) bgr[i] = Byte(r);
  }
}

// The frames, each long enough for the answer blocks (65,536 pixels and
// more) and for several windows of runs.
struct FrameKind {
  const char* name;
  void (*make)(const Palette& palette, Random& r, RunFrame* frame);
};

constexpr int32_t kFramePixels = 300007;

const FrameKind kFrameKinds[] = {
    {"runs of every length from 1 to 13, around the walked 4 and the odd or even rest, between runs of 100 "
     "(so that windows are walked by runs)",
     [](const Palette& palette, Random& r, RunFrame* frame) {
       for (int32_t length = 1; frame->Left() > 0; length = length % 13 + 1) {
         uint8_t bgr[3];
         RunColour(palette, r, bgr);
         frame->Run(length, bgr, r);
         RunColour(palette, r, bgr);
         frame->Run(100, bgr, r);
       }
     }},
    {"runs of every length from 1 to 13 alone (so that windows are walked in lanes)",
     [](const Palette& palette, Random& r, RunFrame* frame) {
       for (int32_t length = 1; frame->Left() > 0; length = length % 13 + 1) {
         uint8_t bgr[3];
         RunColour(palette, r, bgr);
         frame->Run(length, bgr, r);
       }
     }},
    {"long runs, some as long as a window of lanes holds and a window's stretch of the frame",
     [](const Palette& palette, Random& r, RunFrame* frame) {
       const int32_t lengths[] = {1000, 7, 66559, 1, 66560, 2, 66561, 3, 131071, 131072, 131073, 5};
       for (int i = 0; frame->Left() > 0; i = (i + 1) % 12) {
         uint8_t bgr[3];
         RunColour(palette, r, bgr);
         frame->Run(lengths[i], bgr, r);
       }
     }},
    {"runs of 40 broken by one pixel a step away in one channel, at every place",
     [](const Palette& palette, Random& r, RunFrame* frame) {
       for (int32_t place = 0; frame->Left() > 0; place = (place + 1) % 41) {
         uint8_t bgr[3];
         RunColour(palette, r, bgr);
         uint8_t other[3] = {bgr[0], bgr[1], bgr[2]};
         const int channel = static_cast<int>(r() % 3);
         other[channel] = static_cast<uint8_t>(other[channel] < 255 ? other[channel] + 1 : 254);
         frame->Run(place, bgr, r);
         frame->Run(1, other, r);
         frame->Run(40 - place, bgr, r);
       }
     }},
    {"flat stretches and stretches of single pixels by turns, as in a window with text",
     [](const Palette& palette, Random& r, RunFrame* frame) {
       while (frame->Left() > 0) {
         uint8_t bgr[3];
         RunColour(palette, r, bgr);
         frame->Run(static_cast<int32_t>(r() % 3000), bgr, r);
         for (int32_t i = static_cast<int32_t>(r() % 3000); i > 0; --i) {
           RunColour(palette, r, bgr);
           frame->Run(1 + static_cast<int32_t>(r() % 3), bgr, r);
         }
       }
     }},
    {"text: strokes of one to three pixels between stretches of background of 5 to 40, lines of "
     "background between lines of strokes",
     [](const Palette& palette, Random& r, RunFrame* frame) {
       uint8_t background[3];
       RunColour(palette, r, background);
       while (frame->Left() > 0) {
         for (int32_t row = 0; row < 12; ++row) {
           for (int32_t x = 0; x < 1920;) {
             const int32_t gap = 5 + static_cast<int32_t>(r() % 36);
             frame->Run(gap, background, r);
             x += gap;
             for (int32_t k = 1 + static_cast<int32_t>(r() % 3); k > 0; --k, ++x) {
               uint8_t stroke[3];
               RunColour(palette, r, stroke);
               frame->Run(1, stroke, r);
             }
           }
         }
         frame->Run(1920 * static_cast<int32_t>(1 + r() % 8), background, r);
       }
     }},
    {"runs of lengths about the shortest left out in part (7, 8, 9) and a word of the search for them "
     "(31, 32, 33, 63, 64, 65), after none to a dozen short runs",
     [](const Palette& palette, Random& r, RunFrame* frame) {
       const int32_t lengths[] = {6, 7, 8, 9, 10, 11, 31, 32, 33, 63, 64, 65};
       for (int i = 0; frame->Left() > 0; i = (i + 1) % 12) {
         uint8_t bgr[3];
         for (int32_t k = static_cast<int32_t>(r() % 13); k > 0; --k) {
           RunColour(palette, r, bgr);
           frame->Run(1 + static_cast<int32_t>(r() % 5), bgr, r);
         }
         RunColour(palette, r, bgr);
         frame->Run(lengths[i], bgr, r);
       }
     }},
    {"one run over the whole frame",
     [](const Palette& palette, Random& r, RunFrame* frame) {
       uint8_t bgr[3];
       RunColour(palette, r, bgr);
       frame->Run(frame->Count(), bgr, r);
     }},
};

// Palettes: the first entries the pixels are near, and kinds on which runs
// settle late or alternate.
Palette MakePalette(int32_t size, int kind, Random& r) {
  Palette palette;
  for (int32_t j = 0; j < size; ++j) {
    switch (kind) {
      case 0:
        palette.push_back({Byte(r), Byte(r), Byte(r)});
        break;
      case 1: {  // black and white by turns: flat grey alternates for ever
        const uint8_t v = j % 2 == 0 ? 0 : 255;
        palette.push_back({v, v, v});
        break;
      }
      default: {  // a coarse lattice with duplicates: many ties
        const auto v = [&] { return static_cast<uint8_t>((r() % 4) * 85); };
        palette.push_back({v(), v(), v()});
      }
    }
  }
  return palette;
}

::testing::AssertionResult SameBytes(const Bytes& got, const Bytes& expected) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (got[i] != expected[i]) {
      return ::testing::AssertionFailure() << "byte " << i << " (pixel " << i / 4 << ") is " << int{got[i]}
                                           << ", the reference gives " << int{expected[i]};
    }
  }
  return ::testing::AssertionSuccess();
}

// Every set through the dispatch, and the answer blocks with each set's
// lanes and the plain walk.
::testing::AssertionResult EveryCarryPathMatches(const Palette& palette, const Bytes& pixels) {
  Bytes expected = pixels;
  ReduceCarry(ViewOf(palette), ImageOf(expected));
  for (const KernelSet* set = AllKernelSets().begin; set < AllKernelSets().end; ++set) {
    if (!testing::CpuRuns(*set)) continue;
    Bytes got = pixels;
    ReduceCarryWith(*set, ViewOf(palette), ImageOf(got));
    ::testing::AssertionResult same = SameBytes(got, expected);
    if (!same) return same << " (" << set->name << " through the dispatch)";
    if (set->answer_fill == nullptr) continue;
    for (const AnswerCarryRun run : {set->answer_carry_run, static_cast<AnswerCarryRun>(nullptr)}) {
      got = pixels;
      const AnswerOptions options{set->answer_fill, set->answer_winners, set->answer_pack, nullptr, run, 0};
      if (!ReduceByAnswerBlocks(ViewOf(palette), ImageOf(got), AnswerMode::kCarry, options)) {
        return ::testing::AssertionFailure() << "the answer blocks declined";
      }
      same = SameBytes(got, expected);
      if (!same) return same << " (" << set->name << "'s answer blocks" << (run ? "" : ", plain walk") << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// Palette sizes on both sides of each hand-over: the table of choices (1-4),
// the lanes over every entry (5-47), the answer blocks (from 32 or 48), and
// a large one.
TEST(CarryRuns, EveryFrameKindWithEveryPaletteSize) {
  Random r(41);
  for (const int32_t size : {1, 2, 4, 5, 16, 31, 47, 48, 64, 256}) {
    for (int palette_kind = 0; palette_kind < 3; ++palette_kind) {
      const Palette palette = MakePalette(size, palette_kind, r);
      for (const FrameKind& kind : kFrameKinds) {
        RunFrame frame(kFramePixels);
        kind.make(palette, r, &frame);
        ASSERT_TRUE(EveryCarryPathMatches(palette, frame.pixels))
            << size << " entries of kind " << palette_kind << ", " << kind.name;
      }
    }
  }
}

TEST(CarryRuns, LargePalette) {
  Random r(43);
  const Palette palette = MakePalette(4096, 0, r);
  for (const FrameKind& kind : {kFrameKinds[0], kFrameKinds[3]}) {
    RunFrame frame(70001);
    kind.make(palette, r, &frame);
    ASSERT_TRUE(EveryCarryPathMatches(palette, frame.pixels)) << kind.name;
  }
}

// Frames too short for a window of lanes, and as long as the shortest: the
// chain that walks what the windows leave, run by run.
TEST(CarryRuns, ShortFramesAndTheFramesEnd) {
  Random r(47);
  for (const int32_t size : {3, 16, 64}) {
    const Palette palette = MakePalette(size, 0, r);
    for (const int32_t count : {1, 2, 5, 6, 7, 1023, 1024, 1025, 65535, 65536, 65536 + 16 * 64 + 5}) {
      for (const FrameKind& kind : {kFrameKinds[0], kFrameKinds[3], kFrameKinds[6], kFrameKinds[7]}) {
        RunFrame frame(count);
        kind.make(palette, r, &frame);
        ASSERT_TRUE(EveryCarryPathMatches(palette, frame.pixels))
            << size << " entries, " << count << " pixels, " << kind.name;
      }
    }
  }
}

}  // namespace
}  // namespace kest
