// The table of kernel sets, the detection of the CPU, and the documented
// examples of the reduction run through the dispatch with every set, the
// scalar reference included.
#include "pixel/kernel_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pixel/dispatch.h"
#include "pixel/kernel_limits.h"
#include "tests/kernels/cpu_requirement.h"

namespace kest {
namespace {

struct ChoiceCase {
  CpuLevel level;
  const char* expected;
};

TEST(ChooseKernelSet, TheBestSetTheLevelCanRunAndNeverOneAbove) {
  const ChoiceCase cases[] = {
    {CpuLevel::kBaseline, "scalar"},
#if defined(__x86_64__) || defined(__i386__)
    {CpuLevel::kSse41, "sse4.1"},
    {CpuLevel::kAvx2, "avx2"},
#endif
  };
  for (const ChoiceCase& c : cases) {
    const KernelSet& chosen = ChooseKernelSet(c.level);
    EXPECT_STREQ(chosen.name, c.expected);
    EXPECT_LE(static_cast<int>(chosen.needs), static_cast<int>(c.level)) << chosen.name;
  }
  EXPECT_STREQ(AllKernelSets().begin->name, "scalar") << "the reference comes first";
}

#if defined(__x86_64__) || defined(__i386__)
TEST(DetectCpuLevel, AgreesWithTheCompilersOwnDetection) {
  __builtin_cpu_init();
  const CpuLevel expected = __builtin_cpu_supports("avx2")     ? CpuLevel::kAvx2
                            : __builtin_cpu_supports("sse4.1") ? CpuLevel::kSse41
                                                               : CpuLevel::kBaseline;
  EXPECT_EQ(static_cast<int>(DetectCpuLevel()), static_cast<int>(expected));
  EXPECT_GE(static_cast<int>(DetectCpuLevel()), static_cast<int>(testing::RequiredCpuLevel()))
      << "KEST_REQUIRE_CPU names a level this CPU is said to lack";
}
#endif

using Colors = std::vector<uint32_t>;  // 0xRRGGBB

PaletteEntry Entry(uint32_t color) {
  return PaletteEntry{static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
                      static_cast<uint8_t>(color >> 16)};
}

// Pixels with byte 3 set to 0x40 + k, rewritten by the set; the colours
// they come out with, after checking that byte 3 stayed.
Colors Reduce(const KernelSet& set, bool carry, const Colors& palette_colors, const Colors& pixel_colors) {
  std::vector<PaletteEntry> entries;
  for (uint32_t c : palette_colors) entries.push_back(Entry(c));
  std::vector<Pixel> pixels;
  for (size_t k = 0; k < pixel_colors.size(); ++k) {
    const PaletteEntry e = Entry(pixel_colors[k]);
    pixels.push_back(Pixel{e.blue, e.green, e.red, static_cast<uint8_t>(0x40 + k)});
  }
  const PaletteView palette{entries.data(), static_cast<int32_t>(entries.size())};
  const PixelImage image{pixels.data(), static_cast<int32_t>(pixels.size()), 1};
  (carry ? ReduceCarryWith : ReduceNearestWith)(set, palette, image);
  Colors out;
  for (size_t k = 0; k < pixels.size(); ++k) {
    EXPECT_EQ(pixels[k].fourth, static_cast<uint8_t>(0x40 + k)) << set.name << ": byte 3 of pixel " << k;
    out.push_back(static_cast<uint32_t>(pixels[k].red) << 16 | static_cast<uint32_t>(pixels[k].green) << 8 |
                  pixels[k].blue);
  }
  return out;
}

Colors Repeated(const Colors& colors, int times) {
  Colors out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), colors.begin(), colors.end());
  return out;
}

const Colors kBlackWhite = {0x000000, 0xFFFFFF};
const Colors kSix = {0x000000, 0xFFFFFF, 0xFF0000, 0x0080FF, 0x808080, 0x28C828};
const Colors kSixPixels = {0xC81E1E, 0x5A5AC8, 0x828C78, 0x0AFA0A, 0xB4B4B4, 0x3C3C3C, 0xFA14F0, 0x64788C};

struct Example {
  const char* name;
  bool carry;
  Colors palette;
  Colors pixels;
  Colors expected;
};

// Worked out by hand from the rule (and checked by an independent model):
// the nearest entry by the sum of channel differences, the lower index on
// ties; in the carry mode from the last pixel to the first, each searched
// with the previous one's error added and clamped.
const Example kExamples[] = {
    {"greys either side of the middle", false, kBlackWhite, Repeated({0x808080, 0x7F7F7F}, 16),
     Repeated({0xFFFFFF, 0x000000}, 16)},
    {"a tie goes to the first entry",
     false,
     {0x303030, 0x101010},
     Repeated({0x202020}, 33),
     Repeated({0x303030}, 33)},
    {"a tie goes to the first entry, reversed",
     false,
     {0x101010, 0x303030},
     Repeated({0x202020}, 33),
     Repeated({0x101010}, 33)},
    {"three greys, carried",
     true,
     kBlackWhite,
     {0x3C3C3C, 0x646464, 0xC8C8C8},
     {0xFFFFFF, 0x000000, 0xFFFFFF}},
    {"six colours, each alone", false, kSix, Repeated(kSixPixels, 4),
     Repeated({0xFF0000, 0x808080, 0x808080, 0x28C828, 0x808080, 0x000000, 0xFFFFFF, 0x808080}, 4)},
    {"six colours, carried",
     true,
     kSix,
     kSixPixels,
     {0x808080, 0x808080, 0x28C828, 0x28C828, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x808080}},
};

class EverySet : public ::testing::TestWithParam<const KernelSet*> {
 protected:
  void SetUp() override { KEST_SKIP_UNLESS_CPU_RUNS(*GetParam()); }
  const KernelSet& set() const { return *GetParam(); }
};

TEST_P(EverySet, DocumentedExamples) {
  for (const Example& example : kExamples) {
    EXPECT_EQ(Reduce(set(), example.carry, example.palette, example.pixels), example.expected)
        << example.name;
  }
}

// On flat grey a palette of black and white by turns makes the carry mode
// alternate for ever, so a segment whose guessed start is in the other
// phase than its true one never agrees with the true walk: the mend runs to
// the segment's end and must pass its own carry on. Random greys in the
// pixels each segment walks first (its highest) set the phases apart.
// Segments are counted from the top of the buffer, kLaneSegment pixels in
// lanes, kSegment over segments; both patterns, both paths.
TEST_P(EverySet, CarryMendedToTheEndOfEverySegment) {
  std::mt19937 random(7);
  constexpr int32_t kTail = 37;  // pixels below the last whole window
  const int32_t count = 3 * std::max(kChains * kSegment, kLanes * kLaneSegment) + kTail;
  for (int32_t size : {6, 70}) {
    for (int32_t segment : {kLaneSegment, kSegment}) {
      Colors palette;
      for (int32_t j = 0; j < size; ++j) palette.push_back(j % 2 == 0 ? 0x000000 : 0xFFFFFF);
      Colors pixels(static_cast<size_t>(count), 0x808080);
      for (int32_t k = kTail; k < count; ++k) {
        if ((k - kTail) % segment >= segment - 5)
          pixels[static_cast<size_t>(k)] = (random() & 0xFF) * 0x010101u;
      }
      EXPECT_EQ(Reduce(set(), true, palette, pixels), Reduce(*AllKernelSets().begin, true, palette, pixels))
          << size << " entries, random greys atop every " << segment << " pixels";
    }
  }
}

std::vector<const KernelSet*> EveryKernelSet() {
  std::vector<const KernelSet*> sets;
  for (const KernelSet* s = AllKernelSets().begin; s != AllKernelSets().end; ++s) sets.push_back(s);
  return sets;
}

INSTANTIATE_TEST_SUITE_P(Sets, EverySet, ::testing::ValuesIn(EveryKernelSet()),
                         [](const ::testing::TestParamInfo<const KernelSet*>& param) {
                           std::string name = param.param->name;
                           for (char& c : name) {
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace kest
