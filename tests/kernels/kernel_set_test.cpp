// The table of kernel sets, the detection of the CPU, and the documented
// examples of the reduction run through the dispatch with every set, the
// scalar reference included.
#include "pixel/kernel_set.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pixel/colour_cells.h"
#include "pixel/dispatch.h"
#include "pixel/kernel_limits.h"
#include "pixel/kernel_scratch.h"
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
    {CpuLevel::kAvx512, "avx512"},
#endif
  };
  for (const ChoiceCase& c : cases) {
    const KernelSet& chosen = ChooseKernelSet(c.level);
    EXPECT_STREQ(chosen.name, c.expected);
    EXPECT_LE(static_cast<int>(chosen.needs), static_cast<int>(c.level)) << chosen.name;
  }
  EXPECT_STREQ(AllKernelSets().begin->name, "scalar") << "the reference comes first";
  for (const KernelSet* set = AllKernelSets().begin + 1; set < AllKernelSets().end; ++set) {
    EXPECT_LT(static_cast<int>(set[-1].needs), static_cast<int>(set->needs))
        << set[-1].name << " is listed before " << set->name;
  }
}

#if defined(__x86_64__) || defined(__i386__)
TEST(DetectCpuLevel, AgreesWithTheCompilersOwnDetection) {
  __builtin_cpu_init();
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
  const CpuLevel expected = avx512                             ? CpuLevel::kAvx512
                            : __builtin_cpu_supports("avx2")   ? CpuLevel::kAvx2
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
// lanes, kWideLaneSegment in the 512-bit lanes, kSegment over segments;
// every pattern, every path.
TEST_P(EverySet, CarryMendedToTheEndOfEverySegment) {
  std::mt19937 random(7);
  constexpr int32_t kTail = 37;  // pixels below the last whole window
  const int32_t count = 3 * kSavedPixels + kTail;
  for (int32_t size : {6, 70}) {
    for (int32_t segment : {kLaneSegment, kWideLaneSegment, kSegment}) {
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

// Which row of the dispatch's table ran, as its scratch allocations show
// it: the answer blocks' cell slots (4 bytes for each of the 32,768 cells),
// the candidate grid's cells (8 bytes each), its remembered colours
// (512 KiB) or a carry window (kSavedPixels pixels); no scratch at all for
// the loops across pixels, the choice table and the reference. The blocks
// packed from the start are told from the others by their cell slots as
// they are freed: packed ones alone, no byte block's.
enum class Ran { kNothing, kBlocks, kPackedBlocks, kGrid, kGridRemembering, kWindow, kWindowAndGrid, kOther };

const char* NameOf(Ran ran) {
  switch (ran) {
    case Ran::kNothing:
      return "no scratch (across pixels, the choice table or the reference)";
    case Ran::kBlocks:
      return "the answer blocks";
    case Ran::kPackedBlocks:
      return "the answer blocks, every cell packed";
    case Ran::kGrid:
      return "the candidate grid";
    case Ran::kGridRemembering:
      return "the candidate grid, remembering";
    case Ran::kOther:
      return "scratch of no row of the table";
    case Ran::kWindow:
      return "a carry window over every entry (lanes or segments)";
    case Ran::kWindowAndGrid:
      return "a carry window through the grid";
  }
  return "?";
}

struct Seen {
  bool any = false;
  bool cell_slots = false;
  bool grid_cells = false;
  bool remembered = false;
  bool window = false;
  // The cell slots' block, and what its slots held when it was freed.
  const void* slots_block = nullptr;
  bool packed_slots = false;
  bool other_slots = false;
};
Seen seen;

void* SeeingAllocate(std::size_t bytes) {
  seen.any = true;
  void* block = std::malloc(bytes);
  if (bytes == sizeof(uint32_t) * kCellCount) {
    seen.cell_slots = true;
    seen.slots_block = block;
  }
  seen.grid_cells = seen.grid_cells || bytes == 2 * sizeof(uint32_t) * kCellCount;
  seen.remembered = seen.remembered || bytes == sizeof(uint64_t) * kRememberSlots;
  seen.window = seen.window || bytes == sizeof(uint32_t) * kSavedPixels;
  return block;
}

void SeeingRelease(void* block) {
  if (block != nullptr && block == seen.slots_block) {
    const auto* slots = static_cast<const uint32_t*>(block);
    for (int32_t key = 0; key < kCellCount; ++key) {
      if (slots[key] >= kAnswerCellPending) continue;
      (slots[key] >= kAnswerPackedFlag ? seen.packed_slots : seen.other_slots) = true;
    }
    seen.slots_block = nullptr;
  }
  std::free(block);
}

Ran RanOf(const Seen& s) {
  if (s.cell_slots) return s.packed_slots && !s.other_slots ? Ran::kPackedBlocks : Ran::kBlocks;
  if (s.window) return s.grid_cells ? Ran::kWindowAndGrid : Ran::kWindow;
  if (s.grid_cells) return s.remembered ? Ran::kGridRemembering : Ran::kGrid;
  return s.any ? Ran::kOther : Ran::kNothing;
}

// `count` pixels in `cells` bands of equal width, each band one colour of
// a cell of its own (the centre of cells spread through the cube), byte 3
// set. An evenly spread sample of up to kDispatchSample pixels sees every
// band, so the frame shows exactly `cells` cells, while the loops meet few
// colours and stay fast at a megapixel.
std::vector<Pixel> Bands(int32_t count, int32_t cells) {
  std::vector<Pixel> pixels(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    const int32_t band = static_cast<int32_t>(static_cast<int64_t>(k) * cells / count);
    const int32_t cell = static_cast<int32_t>((static_cast<int64_t>(band) * 7919) % kCellCount);
    const int side = kCellsPerSide;
    pixels[static_cast<size_t>(k)] =
        Pixel{static_cast<uint8_t>((cell % side) * 8 + 4), static_cast<uint8_t>((cell / side % side) * 8 + 4),
              static_cast<uint8_t>((cell / side / side) * 8 + 4), static_cast<uint8_t>(k)};
  }
  return pixels;
}

std::vector<PaletteEntry> RandomEntries(int32_t count, std::mt19937* random) {
  std::vector<PaletteEntry> entries(static_cast<size_t>(count));
  for (PaletteEntry& e : entries) {
    const uint32_t c = (*random)();
    e = PaletteEntry{static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)};
  }
  return entries;
}

TEST(SampledCells, CountsTheCellsOfAnEvenlySpreadSample) {
  struct Case {
    int32_t pixels;
    int32_t cells;
  };
  const Case cases[] = {{1, 1},       {100, 100},     {4096, 4096},         {65536, 128},
                        {65536, 129}, {1 << 20, 640}, {(1 << 20) - 1, 641}, {5000, 1000}};
  for (const Case& c : cases) {
    const std::vector<Pixel> pixels = Bands(c.pixels, c.cells);
    EXPECT_EQ(SampledCells(pixels.data(), c.pixels), c.cells) << c.pixels << " pixels";
  }
  EXPECT_EQ(SampledCells(nullptr, 0), 0);
  // The sample's pixels alone count: a frame of one colour but for the
  // pixels between the sample's (every 16th from the first).
  std::vector<Pixel> one(1 << 16, Pixel{10, 20, 30, 0});
  for (size_t k = 1; k < one.size(); k += 16) one[k] = Pixel{200, 100, 0, 0};
  EXPECT_EQ(SampledCells(one.data(), 1 << 16), 1);
  one[16] = Pixel{200, 100, 0, 0};
  EXPECT_EQ(SampledCells(one.data(), 1 << 16), 2);
}

// The dispatch's table (pixel/dispatch.h) on either side of each place it
// changes: palette sizes, frame sizes and the sampled cells of the frame
// (flat at most 128, gathered at most 640, short of noise at most 2048), in
// both modes with every vector set. Which row ran is seen from its scratch allocations; the
// bytes are the reference's wherever checking them takes a moment.
TEST(Dispatch, TheDispatchFollowsItsTable) {
  struct Case {
    int32_t entries;
    int32_t pixels;
    int32_t cells;
    // With the AVX2 loops (the choice table, the lanes),
    // then without them (SSE4.1); the AVX-512 set as the AVX2 one but where
    // the loop below says.
    Ran nearest;
    Ran nearest_plain;
    Ran carry;
    Ran carry_plain;
  };
  constexpr int32_t k16 = 1 << 16, k18 = 1 << 18, k20 = 1 << 20, k22 = 1 << 22;
  using R = Ran;
  const Case cases[] = {
      // Up to 64 entries: across pixels, the blocks on flat frames from 16
      // entries and 2^16 pixels, on gathered ones from 32, on all but noise
      // from 48 and 2^18 and from 32 and 2^20; carry: the lanes (SSE4.1:
      // the segments below 32 entries, the blocks from 32), the blocks on
      // flat frames from 32 entries and 2^16 pixels, on gathered ones from
      // 48 and 2^20; from 2 to 4 entries the choice table (no scratch),
      // but the lanes on flat frames from 2^16 pixels.
      {1, k16, 16, R::kNothing, R::kNothing, R::kNothing, R::kNothing},
      {2, k16, 128, R::kNothing, R::kNothing, R::kWindow, R::kNothing},
      {4, k16, 16, R::kNothing, R::kNothing, R::kWindow, R::kNothing},
      {4, k16 - 1, 16, R::kNothing, R::kNothing, R::kNothing, R::kNothing},
      {4, k16, 129, R::kNothing, R::kNothing, R::kNothing, R::kNothing},
      {2, k20, 640, R::kNothing, R::kNothing, R::kNothing, R::kNothing},
      {4, k20, 2049, R::kNothing, R::kNothing, R::kNothing, R::kNothing},
      {5, k16, 16, R::kNothing, R::kNothing, R::kWindow, R::kWindow},
      {15, k16, 16, R::kNothing, R::kNothing, R::kWindow, R::kWindow},
      {16, k16, 16, R::kBlocks, R::kBlocks, R::kWindow, R::kWindow},
      {16, k16 - 1, 16, R::kNothing, R::kNothing, R::kWindow, R::kWindow},
      {16, k16, 128, R::kBlocks, R::kBlocks, R::kWindow, R::kWindow},
      {16, k16, 129, R::kNothing, R::kNothing, R::kWindow, R::kWindow},
      {19, k16, 128, R::kBlocks, R::kBlocks, R::kWindow, R::kWindow},
      {20, k16, 128, R::kBlocks, R::kBlocks, R::kWindow, R::kWindow},
      {19, k16 - 1, 128, R::kNothing, R::kNothing, R::kWindow, R::kWindow},
      {31, k16, 640, R::kNothing, R::kNothing, R::kWindow, R::kWindow},
      {31, k16, 128, R::kBlocks, R::kBlocks, R::kWindow, R::kWindow},
      {32, k16, 128, R::kBlocks, R::kBlocks, R::kBlocks, R::kBlocks},
      {32, k16, 129, R::kBlocks, R::kBlocks, R::kWindow, R::kBlocks},
      {32, k16, 640, R::kBlocks, R::kBlocks, R::kWindow, R::kBlocks},
      {32, k16 - 1, 640, R::kNothing, R::kNothing, R::kWindow, R::kWindow},
      {32, k16 - 1, 128, R::kNothing, R::kNothing, R::kWindow, R::kWindow},
      {32, k18, 641, R::kNothing, R::kNothing, R::kWindow, R::kBlocks},
      {47, k18, 641, R::kNothing, R::kNothing, R::kWindow, R::kBlocks},
      {48, k18, 641, R::kBlocks, R::kBlocks, R::kWindow, R::kBlocks},
      {48, k18 - 1, 641, R::kNothing, R::kNothing, R::kWindow, R::kBlocks},
      {48, k18, 2049, R::kNothing, R::kNothing, R::kWindow, R::kBlocks},
      {32, k20, 2048, R::kBlocks, R::kBlocks, R::kWindow, R::kBlocks},
      {32, k20, 128, R::kBlocks, R::kBlocks, R::kBlocks, R::kBlocks},
      {32, k20 - 1, 128, R::kBlocks, R::kBlocks, R::kBlocks, R::kBlocks},
      {31, k20, 128, R::kBlocks, R::kBlocks, R::kWindow, R::kWindow},
      {32, k20 - 1, 2048, R::kNothing, R::kNothing, R::kWindow, R::kBlocks},
      {32, k20, 2049, R::kNothing, R::kNothing, R::kWindow, R::kBlocks},
      {47, k20, 640, R::kBlocks, R::kBlocks, R::kWindow, R::kBlocks},
      {48, k20, 640, R::kBlocks, R::kBlocks, R::kBlocks, R::kBlocks},
      {48, k20 - 1, 640, R::kBlocks, R::kBlocks, R::kWindow, R::kBlocks},
      {48, k20, 641, R::kBlocks, R::kBlocks, R::kWindow, R::kBlocks},
      {64, k20, 640, R::kBlocks, R::kBlocks, R::kBlocks, R::kBlocks},
      {64, k20, 2049, R::kNothing, R::kNothing, R::kWindow, R::kBlocks},
      {48, k22, 2048, R::kBlocks, R::kBlocks, R::kBlocks, R::kBlocks},
      {48, k22 - 1, 2048, R::kBlocks, R::kBlocks, R::kWindow, R::kBlocks},
      {47, k22, 2048, R::kBlocks, R::kBlocks, R::kWindow, R::kBlocks},
      {64, k22, 2049, R::kNothing, R::kNothing, R::kWindow, R::kBlocks},
      // 65 entries on: the blocks from 2^16 pixels, below them the grid
      // (remembering on flat frames from 512 entries) and the segments; the
      // nearest mode's blocks all packed on noise (more than 2048 cells) to
      // 16383 entries.
      {65, k16, 2049, R::kPackedBlocks, R::kPackedBlocks, R::kBlocks, R::kBlocks},
      {65, k16, 2048, R::kBlocks, R::kBlocks, R::kBlocks, R::kBlocks},
      {65, k16 - 1, 2049, R::kGrid, R::kGrid, R::kWindow, R::kWindow},
      {65, k16 - 1, 641, R::kGrid, R::kGrid, R::kWindow, R::kWindow},
      {99, k16 - 1, 16, R::kGrid, R::kGrid, R::kWindow, R::kWindow},
      {100, k16 - 1, 16, R::kGrid, R::kGrid, R::kWindowAndGrid, R::kWindowAndGrid},
      {511, k16 - 1, 16, R::kGrid, R::kGrid, R::kWindowAndGrid, R::kWindowAndGrid},
      {512, k16 - 1, 16, R::kGridRemembering, R::kGridRemembering, R::kWindowAndGrid, R::kWindowAndGrid},
      {512, k16 - 1, 129, R::kGrid, R::kGrid, R::kWindowAndGrid, R::kWindowAndGrid},
      {4095, k16, 16, R::kBlocks, R::kBlocks, R::kBlocks, R::kBlocks},
      // From 4096 entries the nearest mode's blocks on busy frames (more
      // than 128 cells) from 2^16 pixels, from 16384 entries not on noise
      // (more than 2048), on flat frames from 2^20 to 32767, from 32768 on
      // gathered busy frames (129 to 640 cells) from 2^20; the carry mode's
      // on any frame from 2^16 pixels to 16383 entries, from 2^18 on all but
      // noise.
      {4096, k18, 129, R::kBlocks, R::kBlocks, R::kBlocks, R::kBlocks},
      {4096, k18 - 1, 129, R::kBlocks, R::kBlocks, R::kBlocks, R::kBlocks},
      {4096, k16 - 1, 129, R::kGrid, R::kGrid, R::kWindowAndGrid, R::kWindowAndGrid},
      {4096, k18, 128, R::kGridRemembering, R::kGridRemembering, R::kBlocks, R::kBlocks},
      {4096, k20, 128, R::kBlocks, R::kBlocks, R::kBlocks, R::kBlocks},
      {4096, k20 - 1, 128, R::kGridRemembering, R::kGridRemembering, R::kBlocks, R::kBlocks},
      {16383, k18, 129, R::kBlocks, R::kBlocks, R::kBlocks, R::kBlocks},
      {16383, k16, 129, R::kBlocks, R::kBlocks, R::kBlocks, R::kBlocks},
      {16383, k16, 2049, R::kPackedBlocks, R::kPackedBlocks, R::kBlocks, R::kBlocks},
      {16383, k16, 2048, R::kBlocks, R::kBlocks, R::kBlocks, R::kBlocks},
      {16384, k18, 129, R::kBlocks, R::kBlocks, R::kBlocks, R::kBlocks},
      {16384, k18 - 1, 129, R::kBlocks, R::kBlocks, R::kWindowAndGrid, R::kWindowAndGrid},
      {16384, k16 - 1, 129, R::kGrid, R::kGrid, R::kWindowAndGrid, R::kWindowAndGrid},
      {16384, k18, 2049, R::kGrid, R::kGrid, R::kWindowAndGrid, R::kWindowAndGrid},
      {16384, k18, 128, R::kGridRemembering, R::kGridRemembering, R::kBlocks, R::kBlocks},
      {32767, k18, 2048, R::kBlocks, R::kBlocks, R::kBlocks, R::kBlocks},
      {32767, k20, 128, R::kBlocks, R::kBlocks, R::kBlocks, R::kBlocks},
      {32768, k18, 2048, R::kGridRemembering, R::kGridRemembering, R::kBlocks, R::kBlocks},
      {32768, k20, 640, R::kBlocks, R::kBlocks, R::kBlocks, R::kBlocks},
      {32768, k20 - 1, 640, R::kGridRemembering, R::kGridRemembering, R::kBlocks, R::kBlocks},
      {65535, k20, 641, R::kGridRemembering, R::kGridRemembering, R::kBlocks, R::kBlocks},
      {32768, k20, 128, R::kGridRemembering, R::kGridRemembering, R::kBlocks, R::kBlocks},
      {65535, k20, 129, R::kBlocks, R::kBlocks, R::kBlocks, R::kBlocks},
      {65535, k20, 2049, R::kGridRemembering, R::kGridRemembering, R::kWindowAndGrid, R::kWindowAndGrid},
      {65535, k16, 641, R::kGridRemembering, R::kGridRemembering, R::kWindowAndGrid, R::kWindowAndGrid},
      // Beyond the vector loops' palettes: the blocks from 64 pixels.
      {65536, 64, 64, R::kBlocks, R::kBlocks, R::kBlocks, R::kBlocks},
      {65536, 63, 63, R::kNothing, R::kNothing, R::kNothing, R::kNothing},
  };
  std::mt19937 random(23);
  SetKernelScratchForTesting(SeeingAllocate, SeeingRelease);
  for (const Case& c : cases) {
    const std::vector<PaletteEntry> entries = RandomEntries(c.entries, &random);
    const PaletteView palette{entries.data(), c.entries};
    const std::vector<Pixel> frame = Bands(c.pixels, c.cells);
    // The reference where it takes a moment; the other tests hold every
    // loop to it everywhere.
    const bool check = static_cast<int64_t>(c.entries) * c.pixels <= (int64_t{1} << 24);
    for (const bool carry : {false, true}) {
      const auto reduce = carry ? ReduceCarryWith : ReduceNearestWith;
      std::vector<Pixel> expected = frame;
      if (check) reduce(*AllKernelSets().begin, palette, PixelImage{expected.data(), c.pixels, 1});
      for (const KernelSet* set = AllKernelSets().begin + 1; set != AllKernelSets().end; ++set) {
        if (!testing::CpuRuns(*set)) continue;
        const bool own_loops = set->carry_lanes != nullptr;
        Ran want = carry ? (own_loops ? c.carry : c.carry_plain) : (own_loops ? c.nearest : c.nearest_plain);
        // The AVX-512 set's lanes take the carry mode from 32 entries and
        // 2^20 pixels on every frame, ahead of the blocks.
        if (carry && set->needs >= CpuLevel::kAvx512 && c.entries >= 32 && c.entries <= kAcrossPixelsMax &&
            c.pixels >= k20) {
          want = R::kWindow;
        }
        // The AVX-512 set's loop across pixels takes the nearest mode on flat
        // frames from 2^16 pixels to 19 entries, ahead of the blocks.
        if (!carry && set->needs >= CpuLevel::kAvx512 && c.entries >= 16 && c.entries <= 19 &&
            c.pixels >= k16 && c.cells <= 128) {
          want = R::kNothing;
        }
        std::vector<Pixel> pixels = frame;
        seen = Seen{};
        reduce(*set, palette, PixelImage{pixels.data(), c.pixels, 1});
        const std::string what = std::string(set->name) + (carry ? " carry, " : " nearest, ") +
                                 std::to_string(c.entries) + " entries, " + std::to_string(c.pixels) +
                                 " pixels, " + std::to_string(c.cells) + " cells";
        EXPECT_STREQ(NameOf(RanOf(seen)), NameOf(want)) << what;
        if (check) {
          EXPECT_EQ(std::memcmp(pixels.data(), expected.data(), pixels.size() * sizeof(Pixel)), 0) << what;
        }
      }
    }
  }
  SetKernelScratchForTesting(nullptr, nullptr);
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
