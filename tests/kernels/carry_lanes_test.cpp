// The carry mode's chains in lanes over every entry (a set's carry_lanes),
// called directly so that the dispatch's choice of another loop cannot hide
// them, held to the reference byte for byte on crops of every kind of frame
// and on inputs made to break them: palettes at the sizes where the
// entries' tables change, ties and duplicates, carries that clamp, and
// buffers cut anywhere in a window or a segment, shorter than one window
// and longer than several.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/frame_kinds.h"
#include "kest/color.h"
#include "pixel/kernel_limits.h"
#include "pixel/kernel_set.h"
#include "pixel/reduce_reference.h"
#include "pixel/scratch.h"
#include "tests/kernels/cpu_requirement.h"
#include "tests/support/kernel_set_names.h"

namespace kest {
namespace {

using Palette = std::vector<PaletteEntry>;
using Random = std::mt19937;

// The sizes about the edges of the lanes' tables and minima: 16 entries to
// a pshufb table, 32 to a half of the vpermt2w tables, 4 to the minima kept
// side by side; 2 and 3, the fewest the dispatch gives them.
constexpr int32_t kSizes[] = {2, 3, 4, 5, 16, 17, 31, 32, 47, 48, 63, 64};

// The windows' sizes in every set's lanes, and buffer lengths cut about
// them: short of one, exactly one, one and a pixel, within a segment.
constexpr int32_t kNarrowWindow = kLanes * kLaneSegment;
constexpr int32_t kWideWindow = kWideLanes * kWideLaneSegment;

struct PaletteKind {
  const char* name;
  Palette (*make)(int32_t size, Random& random);
};

PaletteEntry RandomEntry(Random& random) {
  const uint32_t c = random();
  return PaletteEntry{static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)};
}

const PaletteKind kPaletteKinds[] = {
    {"random",
     [](int32_t size, Random& random) {
       Palette palette;
       for (int32_t j = 0; j < size; ++j) palette.push_back(RandomEntry(random));
       return palette;
     }},
    // Every entry twice or more, the copies far apart in the list: the first
    // of equally near ones must win, whichever table or minimum holds it.
    {"duplicates",
     [](int32_t size, Random& random) {
       Palette distinct;
       for (int32_t j = 0; j < (size + 2) / 3; ++j) distinct.push_back(RandomEntry(random));
       Palette palette;
       for (int32_t j = 0; j < size; ++j)
         palette.push_back(distinct[static_cast<size_t>(j * 7) % distinct.size()]);
       return palette;
     }},
    // A coarse lattice: most colours lie at one distance from several.
    {"lattice",
     [](int32_t size, Random& random) {
       Palette palette;
       const auto level = [&random] { return static_cast<uint8_t>(random() % 3 * 127); };
       for (int32_t j = 0; j < size; ++j) palette.push_back(PaletteEntry{level(), level(), level()});
       return palette;
     }},
    // Mid greys only: the carries of dark and bright pixels run far past 0
    // and 255 and are clamped.
    {"mid greys",
     [](int32_t size, Random& random) {
       Palette palette;
       for (int32_t j = 0; j < size; ++j) {
         const auto v = static_cast<uint8_t>(112 + random() % 32);
         palette.push_back(PaletteEntry{v, static_cast<uint8_t>(v + random() % 3), v});
       }
       return palette;
     }},
};

// A frame as BGRA bytes, byte 3 random so that a change to it shows.
struct Frame {
  std::string name;
  std::vector<uint8_t> bytes;
  int32_t count() const { return static_cast<int32_t>(bytes.size() / 4); }
};

Frame FromImage(const std::string& name, const imageio::BgraImage& image, Random& random) {
  Frame frame{name, image.pixels};
  for (size_t k = 3; k < frame.bytes.size(); k += 4) frame.bytes[k] = static_cast<uint8_t>(random());
  return frame;
}

// Crops of each kind of frame the module meets, a little over three wide
// windows long, and two made to clamp.
const std::vector<Frame>& Frames() {
  static const std::vector<Frame> frames = [] {
    Random random(31);
    constexpr uint32_t kWidth = 640;
    constexpr uint32_t kHeight = (3 * kWideWindow + kWideLaneSegment / 2) / kWidth + 1;
    std::vector<Frame> made = {
        FromImage("detailed photo", bench::MosaicFrame(KEST_ASSETS_DIR, kWidth, kHeight), random),
        FromImage("flat art", bench::FlatArtFrame(kWidth, kHeight), random),
        FromImage("interface", bench::InterfaceFrame(kWidth, kHeight), random),
    };
    Frame noise{"noise", std::vector<uint8_t>(made[0].bytes.size())};
    for (uint8_t& b : noise.bytes) b = static_cast<uint8_t>(random());
    made.push_back(noise);
    // Black and white in long runs: against mid greys the carry grows at
    // every pixel of a run until it clamps.
    Frame extremes{"black and white runs", std::vector<uint8_t>(made[0].bytes.size())};
    uint8_t level = 0;
    for (size_t k = 0; k < extremes.bytes.size(); k += 4) {
      if (random() % 64 == 0) level = level == 0 ? 255 : 0;
      for (int i = 0; i < 3; ++i) extremes.bytes[k + i] = level;
      extremes.bytes[k + 3] = static_cast<uint8_t>(random());
    }
    made.push_back(extremes);
    // Runs of 2 to 40 pixels of colours drawn anew for each run, most of
    // them distinct: the windows go by runs, and their searches meet far
    // more colours than the remembered searches have slots, so slots are
    // taken over; some runs black or of colour 1 (0x000001), the colours an
    // empty slot could be mistaken for.
    Frame many{"runs of many colours", std::vector<uint8_t>(made[0].bytes.size())};
    uint32_t colour = 0;
    for (size_t k = 0, left = 0; k < many.bytes.size(); k += 4, --left) {
      if (left == 0) {
        left = 2 + random() % 39;
        const uint32_t pick = random() % 16;
        colour = pick == 0 ? 0 : pick == 1 ? 1 : random() & 0xFFFFFF;
      }
      for (int i = 0; i < 3; ++i) many.bytes[k + i] = static_cast<uint8_t>(colour >> (8 * i));
      many.bytes[k + 3] = static_cast<uint8_t>(random());
    }
    made.push_back(many);
    return made;
  }();
  return frames;
}

// Whether the set's carry_lanes gives the reference's bytes for the first
// `count` pixels of `frame` (and leaves the rest alone).
::testing::AssertionResult SameAsReference(const KernelSet& set, const Palette& palette, const Frame& frame,
                                           int32_t count) {
  const PaletteView view{palette.data(), static_cast<int32_t>(palette.size())};
  std::vector<uint8_t> expected = frame.bytes;
  ReduceCarry(view, PixelImage{reinterpret_cast<Pixel*>(expected.data()), count, 1});
  std::vector<uint8_t> actual = frame.bytes;
  ScratchGrid columns(view, false, nullptr);
  ScratchArray<uint32_t> saved(kSavedPixels);
  if (!columns || !saved) return ::testing::AssertionFailure() << "no scratch";
  set.carry_lanes(view, columns.get()->whole, saved.get(), reinterpret_cast<Pixel*>(actual.data()), count);
  for (size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] != expected[i]) {
      return ::testing::AssertionFailure()
             << set.name << ", " << frame.name << ", " << palette.size() << " entries, " << count
             << " pixels: pixel " << i / 4 << " byte " << i % 4 << " is " << int{actual[i]}
             << ", the reference gives " << int{expected[i]};
    }
  }
  return ::testing::AssertionSuccess();
}

class CarryLanes : public ::testing::TestWithParam<const KernelSet*> {
 protected:
  void SetUp() override { KEST_SKIP_UNLESS_CPU_RUNS(*GetParam()); }
  const KernelSet& set() const { return *GetParam(); }
};

// Every kind of frame with every kind of palette at every size, the whole
// crop (three windows and some in either set's lanes).
TEST_P(CarryLanes, EveryFrameKindWithEveryPaletteKind) {
  Random random(32);
  for (const int32_t size : kSizes) {
    for (const PaletteKind& kind : kPaletteKinds) {
      const Palette palette = kind.make(size, random);
      for (const Frame& frame : Frames()) {
        ASSERT_TRUE(SameAsReference(set(), palette, frame, frame.count())) << kind.name << " palette";
      }
    }
  }
}

// Buffers that end anywhere about a window of either set's lanes: shorter
// than one, one exactly, one and a pixel, and windows followed by part of a
// segment, so that the frame's end cuts windows and segments.
TEST_P(CarryLanes, BuffersCutAboutTheWindows) {
  Random random(33);
  const int32_t lengths[] = {1,
                             kLaneSegment - 1,
                             kNarrowWindow - 1,
                             kNarrowWindow,
                             kNarrowWindow + 1,
                             kWideWindow - 1,
                             kWideWindow,
                             kWideWindow + 1,
                             2 * kNarrowWindow + kLaneSegment / 2 + 3,
                             2 * kWideWindow + kWideLaneSegment + 1,
                             3 * kWideWindow + 5};
  for (const int32_t size : {5, 16, 33, 64}) {
    const Palette palette = kPaletteKinds[0].make(size, random);
    for (const Frame& frame : Frames()) {
      for (const int32_t count : lengths) {
        ASSERT_LE(count, frame.count());
        ASSERT_TRUE(SameAsReference(set(), palette, frame, count));
      }
    }
  }
}

std::vector<const KernelSet*> SetsWithLanes() {
  std::vector<const KernelSet*> sets;
  for (const KernelSet* set = AllKernelSets().begin; set != AllKernelSets().end; ++set) {
    if (set->carry_lanes != nullptr) sets.push_back(set);
  }
  return sets;
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CarryLanes);
INSTANTIATE_TEST_SUITE_P(, CarryLanes, ::testing::ValuesIn(SetsWithLanes()), testing::KernelSetTestName);

}  // namespace
}  // namespace kest
