// The answer blocks held to the reference loops byte for byte: every fill
// (the plain one and each kernel set's that this CPU runs), both modes,
// palettes with ties, duplicates and sizes on both sides of every width the
// blocks use, regions so small that cells and lists find no room, noise;
// and, through the dispatch, every kernel set with every one of its scratch
// allocations failing in turn.
#include "pixel/answer_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imageio/whole_image.h"
#include "pixel/answer_pruning.h"
#include "pixel/dispatch.h"
#include "pixel/kernel_scratch.h"
#include "pixel/kernel_set.h"
#include "pixel/reduce_reference.h"
#include "tests/kernels/cpu_requirement.h"

namespace kest {
namespace {

using Palette = std::vector<PaletteEntry>;
using Bytes = std::vector<uint8_t>;
using Random = std::mt19937;

struct Fill {
  std::string name;
  AnswerFill fill;
  AnswerNearestRun run;                  // the nearest mode's lookups, or null for the plain loop's
  AnswerCarryRun carry;                  // the carry mode's lanes, or null for the plain walk
  AnswerWinners winners;                 // a small cell's winners, or null for the plain model
  AnswerPack pack;                       // its packing, or null for the plain model
  AnswerPrune prune;                     // the candidate lists' pruning, or null for the plain rule
  AnswerFillBytes fill_bytes = nullptr;  // small cells' byte blocks at once, or null for fill and pack
};

// The plain fill and walk, and every kernel set's fill and carry walk that
// this CPU runs, each with the plain lookups of the nearest mode and, where
// the set has them and the CPU runs them, its own.
std::vector<Fill> Fills() {
  std::vector<Fill> fills{{"plain", FillAnswersPlain, nullptr, nullptr, nullptr, nullptr, nullptr}};
  for (const KernelSet* set = AllKernelSets().begin; set < AllKernelSets().end; ++set) {
    if (set->answer_fill == nullptr || !testing::CpuRuns(*set)) continue;
    fills.push_back({set->name, set->answer_fill, nullptr, set->answer_carry_run, set->answer_winners,
                     set->answer_pack, set->answer_prune, set->answer_fill_bytes});
    if (set->answer_nearest_run != nullptr && DetectFastPext()) {
      fills.push_back({std::string(set->name) + " with pext", set->answer_fill, set->answer_nearest_run,
                       set->answer_carry_run, set->answer_winners, set->answer_pack, set->answer_prune,
                       set->answer_fill_bytes});
    }
  }
  return fills;
}

std::vector<const KernelSet*> RunnableSets() {
  std::vector<const KernelSet*> sets;
  for (const KernelSet* set = AllKernelSets().begin; set < AllKernelSets().end; ++set) {
    if (testing::CpuRuns(*set)) sets.push_back(set);
  }
  return sets;
}

uint8_t Byte(Random& r) { return static_cast<uint8_t>(r() & 0xFF); }

enum class PaletteKind {
  kRandom,
  kDuplicates,
  kLattice,
  kGreys,
  kExtremes,
  kOneColour,
  kClustered,
  kCrowdedCell
};
constexpr PaletteKind kPaletteKinds[] = {
    PaletteKind::kRandom,   PaletteKind::kDuplicates, PaletteKind::kLattice,   PaletteKind::kGreys,
    PaletteKind::kExtremes, PaletteKind::kOneColour,  PaletteKind::kClustered, PaletteKind::kCrowdedCell};
const char* NameOf(PaletteKind kind) {
  constexpr const char* kNames[] = {"random",   "duplicates", "lattice",   "greys",
                                    "extremes", "one colour", "clustered", "crowded cell"};
  return kNames[static_cast<int>(kind)];
}

Palette MakePalette(PaletteKind kind, int32_t size, Random& r) {
  Palette palette;
  for (int32_t j = 0; j < size; ++j) {
    switch (kind) {
      case PaletteKind::kRandom:
        palette.push_back({Byte(r), Byte(r), Byte(r)});
        break;
      case PaletteKind::kDuplicates:  // every colour several times, scattered
        if (j >= 4 && r() % 2 == 0) {
          palette.push_back(palette[r() % palette.size()]);
        } else {
          palette.push_back({Byte(r), Byte(r), Byte(r)});
        }
        break;
      case PaletteKind::kLattice: {  // colours between entries see many at one distance
        const auto v = [&] { return static_cast<uint8_t>((r() % 5) * 64 - (r() % 5 == 4 ? 1 : 0)); };
        palette.push_back({v(), v(), v()});
        break;
      }
      case PaletteKind::kGreys: {
        const uint8_t v = static_cast<uint8_t>(size == 1 ? 128 : j * 255 / (size - 1));
        palette.push_back({v, v, v});
        break;
      }
      case PaletteKind::kExtremes: {
        const auto v = [&] { return static_cast<uint8_t>(r() % 2 == 0 ? r() % 2 : 255 - r() % 2); };
        palette.push_back({v(), v(), v()});
        break;
      }
      case PaletteKind::kOneColour:
        palette.push_back({77, 140, 201});
        break;
      case PaletteKind::kClustered: {  // many entries inside few cells
        const auto v = [&] { return static_cast<uint8_t>(96 + r() % 12); };
        palette.push_back({v(), v(), v()});
        break;
      }
      case PaletteKind::kCrowdedCell: {  // two colours by turns, then eight more, all in one cell
        const int k = j - (size - 8);
        if (k < 0) {
          palette.push_back(j % 2 == 0 ? PaletteEntry{103, 101, 100} : PaletteEntry{100, 102, 104});
        } else {
          palette.push_back({static_cast<uint8_t>(96 + k), static_cast<uint8_t>(103 - k),
                             static_cast<uint8_t>(96 + k * 3 % 8)});
        }
        break;
      }
    }
  }
  return palette;
}

// Pixels near the palette, on its lattice, and anywhere; runs of one colour
// now and then; byte 3 random.
Bytes MakePixels(const Palette& palette, int32_t count, Random& r) {
  Bytes pixels(static_cast<std::size_t>(count) * 4);
  for (int32_t k = 0; k < count; ++k) {
    uint8_t* p = &pixels[static_cast<std::size_t>(k) * 4];
    const uint32_t kind = r() % 8;
    if (k > 0 && kind == 0) {
      std::memcpy(p, p - 4, 3);
    } else if (kind <= 3) {
      const PaletteEntry& e = palette[r() % palette.size()];
      const uint8_t channels[3] = {e.blue, e.green, e.red};
      for (int i = 0; i < 3; ++i)
        p[i] = static_cast<uint8_t>(std::clamp(channels[i] + int(r() % 9) - 4, 0, 255));
    } else if (kind <= 5) {
      for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>((r() % 9) * 32 - (r() % 3 == 0 ? 1 : 0));
    } else {
      for (int i = 0; i < 3; ++i) p[i] = Byte(r);
    }
    p[3] = Byte(r);
  }
  return pixels;
}

Bytes Noise(int32_t count, Random& r) {
  Bytes pixels(static_cast<std::size_t>(count) * 4);
  for (uint8_t& byte : pixels) byte = Byte(r);
  return pixels;
}

const Bytes& PhotoPixels() {
  static const Bytes pixels = [] {
    imageio::BgraImage photo;
    std::string error;
    EXPECT_TRUE(imageio::LoadImageFile(std::string(KEST_ASSETS_DIR) + "/coffee-1080p.png", &photo, &error))
        << error;
    return photo.pixels;
  }();
  return pixels;
}

// The first `count` pixels of the bundled photo.
Bytes PhotoTop(int32_t count) {
  const Bytes& photo = PhotoPixels();
  return Bytes(photo.begin(), photo.begin() + std::min<std::ptrdiff_t>(4 * count, photo.size()));
}

PixelImage ImageOf(Bytes& pixels) {
  return {reinterpret_cast<Pixel*>(pixels.data()), static_cast<int32_t>(pixels.size() / 4), 1};
}

PaletteView ViewOf(const Palette& palette) { return {palette.data(), static_cast<int32_t>(palette.size())}; }

Bytes Reference(AnswerMode mode, const Palette& palette, Bytes pixels) {
  (mode == AnswerMode::kCarry ? ReduceCarry : ReduceNearest)(ViewOf(palette), ImageOf(pixels));
  return pixels;
}

Bytes ThroughDispatch(const KernelSet& set, AnswerMode mode, const Palette& palette, Bytes pixels) {
  (mode == AnswerMode::kCarry ? ReduceCarryWith : ReduceNearestWith)(set, ViewOf(palette), ImageOf(pixels));
  return pixels;
}

::testing::AssertionResult SameBytes(const Bytes& got, const Bytes& expected) {
  if (got.size() != expected.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (got[i] != expected[i]) {
      return ::testing::AssertionFailure() << "byte " << i << " (pixel " << i / 4 << ") is " << int{got[i]}
                                           << ", the reference gives " << int{expected[i]};
    }
  }
  return ::testing::AssertionSuccess();
}

// The blocks on a copy of `pixels`: accepted, and the reference's bytes.
::testing::AssertionResult BlocksMatch(AnswerMode mode, const Palette& palette, const Bytes& pixels,
                                       const Bytes& expected, const AnswerOptions& options) {
  Bytes got = pixels;
  if (!ReduceByAnswerBlocks(ViewOf(palette), ImageOf(got), mode, options)) {
    return ::testing::AssertionFailure() << "declined";
  }
  return SameBytes(got, expected);
}

// A fill's functions as the blocks take them, with a region of
// `region_bytes` (0: the whole bound), the nearest mode's byte blocks or
// every cell packed.
AnswerOptions OptionsOf(const Fill& fill, std::size_t region_bytes = 0, bool byte_blocks = true) {
  return AnswerOptions{fill.fill,    fill.winners, fill.pack,   fill.run,       fill.carry,
                       region_bytes, fill.prune,   byte_blocks, fill.fill_bytes};
}

// The nearest mode's two ways with its cells; the carry mode has one.
std::vector<bool> ByteBlocksOf(AnswerMode mode) {
  return mode == AnswerMode::kNearest ? std::vector<bool>{true, false} : std::vector<bool>{true};
}
const char* NameOf(bool byte_blocks) { return byte_blocks ? "byte blocks" : "every cell packed"; }

// The blocks with every fill (and in the nearest mode, with and without
// byte blocks): the first that declines or differs, named.
::testing::AssertionResult EveryFillMatches(AnswerMode mode, const Palette& palette, const Bytes& pixels,
                                            const Bytes& expected) {
  for (const Fill& fill : Fills()) {
    for (const bool byte_blocks : ByteBlocksOf(mode)) {
      ::testing::AssertionResult result =
          BlocksMatch(mode, palette, pixels, expected, OptionsOf(fill, 0, byte_blocks));
      if (!result) return result << " (" << fill.name << ", " << NameOf(byte_blocks) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

const char* NameOf(AnswerMode mode) { return mode == AnswerMode::kCarry ? "carry" : "nearest"; }
constexpr AnswerMode kModes[] = {AnswerMode::kNearest, AnswerMode::kCarry};

TEST(AnswerFill, EverySetWithVectorLoopsHasOneAndTheRequiredOnesRun) {
  for (const KernelSet* set = AllKernelSets().begin; set < AllKernelSets().end; ++set) {
    EXPECT_EQ(set->answer_fill == nullptr, set->needs == CpuLevel::kBaseline)
        << set->name << ": the scalar set is the reference alone, every other one has a fill";
  }
  std::size_t required = 1;
  for (const KernelSet* set = AllKernelSets().begin; set < AllKernelSets().end; ++set) {
    if (set->answer_fill != nullptr && set->needs <= testing::RequiredCpuLevel()) ++required;
  }
  EXPECT_GE(Fills().size(), required) << "KEST_REQUIRE_CPU names a level whose fill does not run";
}

// Each set's winners and packing of a small cell against the plain models:
// positions of 1 to 16 candidates, at random, in runs and alone, every
// width.
TEST(AnswerFill, EverySmallCellPackingAsThePlainModels) {
  Random r(20);
  for (int trial = 0; trial < 200; ++trial) {
    const uint32_t candidates = 1 + trial % kSmallCell;
    uint16_t positions[512];
    for (int p = 0; p < 512; ++p) {
      positions[p] = static_cast<uint16_t>(trial % 3 == 0 ? p * candidates / 512 : r() % candidates);
    }
    if (trial % 3 == 1) {  // winners at a single colour each, at odd and even places
      for (uint16_t& position : positions) position = 0;
      positions[(trial * 37) % 512 | 1] = static_cast<uint16_t>(candidates - 1);
      positions[(trial * 11) % 512] = static_cast<uint16_t>(candidates / 2);
    }
    uint8_t rank[kSmallCell];
    for (uint8_t& b : rank) b = Byte(r);
    const uint32_t seen = SmallCellWinnersPlain(positions);
    for (const uint32_t bits : {1u, 2u, 4u, 8u}) {
      for (uint8_t& b : rank) b = static_cast<uint8_t>(b & ((1u << bits) - 1));
      uint32_t expected[16 * 8];
      PackSmallCellPlain(positions, rank, bits, expected);
      for (uint32_t p = 0; p < 512; ++p) {
        ASSERT_EQ(expected[p * bits / 32] >> (p * bits % 32) & ((1u << bits) - 1), rank[positions[p]]);
      }
      for (const Fill& fill : Fills()) {
        if (fill.pack == nullptr) continue;
        ASSERT_EQ(fill.winners(positions), seen) << fill.name << ", trial " << trial;
        uint32_t got[16 * 8 + 1];
        got[16 * bits] = 0xA5A5A5A5u;
        fill.pack(positions, rank, bits, got);
        ASSERT_EQ(got[16 * bits], 0xA5A5A5A5u) << fill.name << " wrote past the block";
        ASSERT_EQ(0, std::memcmp(got, expected, 4 * 16 * bits))
            << fill.name << ", " << bits << " bits, trial " << trial;
      }
    }
  }
}

// Each fill on random cells and candidate lists against the reference's own
// search over the same list: counts on both sides of the fills' chunks of
// 32 candidates and far beyond, lists with ties and duplicates; and up to
// kSmallCell candidates, each fill into bytes.
TEST(AnswerFill, EveryFillGivesTheReferencesChoiceOverTheList) {
  Random r(11);
  const int32_t counts[] = {1, 2, 3, 15, 16, 17, 31, 32, 33, 63, 64, 65, 95, 96, 97, 200, 1000, 2049};
  for (int trial = 0; trial < 300; ++trial) {
    const int32_t count = trial < 2 * static_cast<int>(std::size(counts))
                              ? counts[trial % std::size(counts)]
                              : 1 + static_cast<int32_t>(r() % (trial % 4 == 0 ? 200 : 70));
    const PaletteKind kind = kPaletteKinds[trial % std::size(kPaletteKinds)];
    const Palette list = MakePalette(kind, count, r);
    std::vector<uint8_t> red, green, blue;
    for (const PaletteEntry& e : list) {
      red.push_back(e.red);
      green.push_back(e.green);
      blue.push_back(e.blue);
    }
    // Cells at the cube's corners now and then, where the distances are longest.
    const auto lo = [&] { return static_cast<int>(trial % 5 == 0 ? (r() % 2) * 31 : r() % 32) * 8; };
    const int red_lo = lo(), green_lo = lo(), blue_lo = lo();
    const AnswerCell cell{red.data(), green.data(), blue.data(), count, red_lo, green_lo, blue_lo};
    for (const Fill& fill : Fills()) {
      uint16_t got[512 + 1];
      got[512] = 0xBEEF;
      fill.fill(cell, got);
      ASSERT_EQ(got[512], 0xBEEF) << fill.name << " wrote past the block";
      for (int p = 0; p < 512; ++p) {
        ASSERT_EQ(got[p],
                  NearestEntry(ViewOf(list), red_lo + (p >> 6), green_lo + (p >> 3 & 7), blue_lo + (p & 7)))
            << fill.name << ", " << count << " candidates (" << NameOf(kind) << "), cell " << red_lo << ","
            << green_lo << "," << blue_lo << ", position " << p;
      }
    }
    // A small cell filled as bytes: each colour's choice through a table
    // of distinct bytes, so a wrong place or a byte out of order shows.
    if (count > kSmallCell) continue;
    uint8_t table[kSmallCell];
    for (int c = 0; c < kSmallCell; ++c) table[c] = static_cast<uint8_t>(r() % 16 * 16 + c);
    const auto fills_bytes = Fills();
    std::vector<std::pair<std::string, AnswerFillBytes>> byte_fills{{"plain", FillAnswerBytesPlain}};
    for (const Fill& fill : fills_bytes) {
      if (fill.fill_bytes != nullptr) byte_fills.emplace_back(fill.name, fill.fill_bytes);
    }
    for (const auto& [name, fill_bytes] : byte_fills) {
      uint8_t got[512 + 1];
      got[512] = 0xA5;
      fill_bytes(cell, table, got);
      ASSERT_EQ(got[512], 0xA5) << name << " wrote past the byte block";
      for (int p = 0; p < 512; ++p) {
        ASSERT_EQ(
            got[p],
            table[NearestEntry(ViewOf(list), red_lo + (p >> 6), green_lo + (p >> 3 & 7), blue_lo + (p & 7))])
            << name << " as bytes, " << count << " candidates (" << NameOf(kind) << "), cell " << red_lo
            << "," << green_lo << "," << blue_lo << ", position " << p;
      }
    }
  }
}

// Each set's pruning of `columns` (count entries) against the plain model,
// and the model against the rule over entry lists that the blocks ran
// before it (answer_pruning.h); `expected` gets the model's bits.
::testing::AssertionResult EverySetKeepsAsTheRule(const Palette& list, const PruneColumns& columns,
                                                  const PruneBox& box, std::vector<uint32_t>* expected) {
  const auto count = static_cast<uint32_t>(list.size());
  expected->assign((count + 31) / 32, 0);
  PruneColumnsPlain(columns, count, box, expected->data());
  std::vector<uint32_t> by_rule((count + 31) / 32, 0);
  Prune(list.data(), EntryList{nullptr, count}, box.red, box.green, box.blue, box.side, [&](uint32_t j) {
    by_rule[j / 32] |= uint32_t{1} << (j % 32);
    return true;
  });
  if (*expected != by_rule) return ::testing::AssertionFailure() << "the plain model differs from the rule";
  std::vector<uint32_t> got((count + 31) / 32 + 1);
  for (const Fill& fill : Fills()) {
    if (fill.prune == nullptr) continue;
    // Every word the set must write holds other bits first.
    std::fill(got.begin(), got.end(), 0xA5A5A5A5u);
    fill.prune(columns, count, box, got.data());
    if (got.back() != 0xA5A5A5A5u)
      return ::testing::AssertionFailure() << fill.name << " wrote past the bits";
    for (uint32_t w = 0; w < expected->size(); ++w) {
      if (got[w] != (*expected)[w]) {
        return ::testing::AssertionFailure() << fill.name << ": word " << w << " of the kept bits is "
                                             << std::hex << got[w] << ", the rule's " << (*expected)[w];
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// A list's channels in columns, each readable 16 bytes past its end, where
// they hold `past` (the box's middle, say): a set that let those lanes in
// would find its leader there.
struct Columns {
  std::vector<uint8_t> red, green, blue;
  Columns(const Palette& list, PaletteEntry past)
      : red(list.size() + 16, past.red),
        green(list.size() + 16, past.green),
        blue(list.size() + 16, past.blue) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      red[i] = list[i].red;
      green[i] = list[i].green;
      blue[i] = list[i].blue;
    }
  }
  PruneColumns view() const { return PruneColumns{red.data(), green.data(), blue.data()}; }
};

// The pruning of a list in columns, each set's against the plain model and
// the model against the rule. Lists of every palette kind (ties and
// duplicates decide by place), lengths on both sides of 8 and 16 entries a
// step and of pairs of steps, of the words of kept bits and of 16-bit
// places, up to kPruneColumnsMax; boxes of every side the blocks prune for,
// at the cube's corners now and then.
TEST(AnswerPrune, EverySetKeepsWhatTheRuleKeeps) {
  Random r(27);
  const uint32_t counts[] = {1,   2,   3,    7,    8,     9,     15,    16,    17,   31, 32,
                             33,  47,  48,   49,   63,    64,    65,    95,    96,   97, 255,
                             256, 257, 1000, 4096, 32767, 32768, 32769, 65535, 65536};
  for (int trial = 0; trial < 400; ++trial) {
    const uint32_t count = trial < 2 * static_cast<int>(std::size(counts))
                               ? counts[trial % std::size(counts)]
                               : 1 + static_cast<uint32_t>(r() % (trial % 5 == 0 ? 400 : 40));
    const PaletteKind kind = kPaletteKinds[trial % std::size(kPaletteKinds)];
    const Palette list = MakePalette(kind, static_cast<int32_t>(count), r);
    const int side = 8 << (trial % 5);
    const auto lo = [&] {
      const int boxes = 256 / side;
      return static_cast<int>(trial % 7 == 0 ? (r() % 2) * (boxes - 1) : r() % boxes) * side;
    };
    const PruneBox box{lo(), lo(), lo(), side};
    const auto middle = [&](int channel_lo) { return static_cast<uint8_t>(channel_lo + side / 2); };
    PaletteEntry past{};
    past.red = middle(box.red);
    past.green = middle(box.green);
    past.blue = middle(box.blue);
    const Columns columns(list, past);
    std::vector<uint32_t> expected;
    ASSERT_TRUE(EverySetKeepsAsTheRule(list, columns.view(), box, &expected))
        << count << " entries (" << NameOf(kind) << "), box " << box.red << "," << box.green << ","
        << box.blue << " of " << side;
  }
}

// Lists made to show the rule's edges: far entries, and copies of the
// box's lowest corner (the entries nearest to the box's farthest colour,
// so the leader is the first of them) at chosen places, in the lanes and
// halves of different steps, below and above 2^15 and at the end; and an
// entry whose least distance to the box is exactly the leader's greatest
// (kept, being before the leader) with one a unit farther (left out). A set
// that takes a later copy for the leader, compares places as signed, lets
// the list's end in or skips the entry at the edge keeps other bits.
TEST(AnswerPrune, EverySetFindsTheFirstLeaderAndTheSkipsEdge) {
  struct Case {
    const char* name;
    uint32_t count;
    int lo;  // the box's lowest colour, grey
    int side;
    std::vector<uint32_t> leaders;  // places of the corner's copies
    uint32_t edge;                  // the entry at the edge (before the first copy), the farther one next
  };
  const Case cases[] = {
      {"in the last step's lanes", 17, 40, 8, {16}, 3},
      {"first of copies across lanes", 49, 40, 8, {40, 9, 33}, 0},
      {"copies in one lane", 64, 64, 32, {37, 5, 21}, 1},
      {"the end of a short list", 33, 40, 8, {32}, 30},
      {"a place past 2^15 after one below", 65536, 40, 8, {40000, 100}, 50},
      {"places past 2^15 alone", 65536, 64, 32, {65000, 32775, 40000}, 12345},
      {"the last of the longest list", 65536, 40, 8, {65535}, 65533},
      {"a greatest distance beyond a byte", 100, 0, 128, {70, 90}, 20},
  };
  Random r(31);
  for (const Case& c : cases) {
    const int hi = c.lo + c.side - 1;
    const auto far = [&] {
      return static_cast<uint8_t>(std::min(255, hi + c.side) + r() % (256 - std::min(255, hi + c.side)));
    };
    Palette list(c.count);
    for (PaletteEntry& e : list) e = PaletteEntry{far(), far(), far()};
    // The corner's greatest distance is 3 (side - 1); the edge entry is
    // side - 1 beyond the box's highest colour in each channel.
    const auto edge = static_cast<uint8_t>(hi + c.side - 1);
    list[c.edge] = PaletteEntry{edge, edge, edge};
    list[c.edge + 1] = PaletteEntry{edge, edge, static_cast<uint8_t>(edge + 1)};
    for (const uint32_t place : c.leaders) {
      list[place] =
          PaletteEntry{static_cast<uint8_t>(c.lo), static_cast<uint8_t>(c.lo), static_cast<uint8_t>(c.lo)};
    }
    const PruneBox box{c.lo, c.lo, c.lo, c.side};
    const auto middle = static_cast<uint8_t>(c.lo + c.side / 2);
    const Columns columns(list, PaletteEntry{middle, middle, middle});
    std::vector<uint32_t> expected;
    ASSERT_TRUE(EverySetKeepsAsTheRule(list, columns.view(), box, &expected)) << c.name;
    // The fixture shows what it is for: the first copy and the edge entry
    // kept, the later copies and the farther entry not.
    const auto kept = [&](uint32_t place) { return (expected[place / 32] >> (place % 32) & 1) != 0; };
    const uint32_t first = *std::min_element(c.leaders.begin(), c.leaders.end());
    EXPECT_TRUE(kept(first) && kept(c.edge) && !kept(c.edge + 1)) << c.name;
    for (const uint32_t place : c.leaders) EXPECT_TRUE(place == first || !kept(place)) << c.name;
  }
}

// Every fill, both modes, palette sizes around each width the blocks use
// (8-bit answers to 256 entries, 16-bit beyond), every palette kind.
TEST(AnswerBlocks, SameBytesAsTheReference) {
  Random r(12);
  for (const int32_t size : {1, 2, 5, 31, 32, 33, 64, 65, 255, 256, 257, 1000, 4096}) {
    for (const PaletteKind kind : kPaletteKinds) {
      const Palette palette = MakePalette(kind, size, r);
      const Bytes pixels = MakePixels(palette, size >= 1000 ? 3001 : 13001, r);
      for (const AnswerMode mode : kModes) {
        ASSERT_TRUE(EveryFillMatches(mode, palette, pixels, Reference(mode, palette, pixels)))
            << NameOf(mode) << ", " << size << " entries, " << NameOf(kind);
      }
    }
  }
}

// Cells whose every colour is an entry of its own, so that each entry wins
// somewhere in the cell: up to 256 winners take 8-bit places, more 16-bit
// ones, and only such cells have winners past 127 and past 255 to read.
// The pixels fall in the cell and its neighbours, where the carry takes
// them too.
TEST(AnswerBlocks, CellsOfManyWinners) {
  Random r(31);
  for (const int32_t winners : {129, 200, 256, 257, 300, 512}) {
    std::vector<int> places(kAnswerCellColours);
    for (int p = 0; p < kAnswerCellColours; ++p) places[p] = p;
    std::shuffle(places.begin(), places.end(), r);
    Palette palette;
    for (int32_t w = 0; w < winners; ++w) {
      const int p = places[w];
      // Blue, green, red: the cell from (192, 128, 64).
      palette.push_back({static_cast<uint8_t>(192 + (p & 7)), static_cast<uint8_t>(128 + (p >> 3 & 7)),
                         static_cast<uint8_t>(64 + (p >> 6))});
    }
    Bytes pixels(4 * (kAnswerLanes * 300 + 5));
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = static_cast<uint8_t>(190 + r() % 12);
      pixels[i + 1] = static_cast<uint8_t>(126 + r() % 12);
      pixels[i + 2] = static_cast<uint8_t>(62 + r() % 12);
      pixels[i + 3] = Byte(r);
    }
    for (const AnswerMode mode : kModes) {
      ASSERT_TRUE(EveryFillMatches(mode, palette, pixels, Reference(mode, palette, pixels)))
          << NameOf(mode) << ", " << winners << " winners";
    }
  }
}

// The carry mode's windows of kAnswerLanes segments: frames too short for
// one, exactly one, one and a short last one, several; on the photo, whose
// chains take many steps to agree again once mended, and on noise-like
// pixels.
TEST(AnswerBlocks, CarryWindowsAndTheFramesEnd) {
  Random r(19);
  constexpr int32_t kWindow = kAnswerLanes * kAnswerLaneSegment;
  // Segments shorter than a lane's early start, as long, and one longer.
  const int32_t sizes[] = {kAnswerLanes * 64 - 1,
                           kAnswerLanes * 64,
                           kAnswerLanes * 64 + 15,
                           kAnswerLanes * 512,
                           kAnswerLanes * 513,
                           kAnswerLanes * 514 + 3,
                           kWindow,
                           kWindow + kAnswerLanes * 64 + 7,
                           2 * kWindow + 17};
  for (const int32_t size : {64, 300}) {
    const Palette palette = MakePalette(PaletteKind::kRandom, size, r);
    for (const int32_t count : sizes) {
      for (const bool photo : {true, false}) {
        const Bytes pixels = photo ? PhotoTop(count) : MakePixels(palette, count, r);
        ASSERT_TRUE(EveryFillMatches(AnswerMode::kCarry, palette, pixels,
                                     Reference(AnswerMode::kCarry, palette, pixels)))
            << size << " entries, " << count << (photo ? " pixels of the photo" : " pixels");
      }
    }
  }
}

// Runs of equal colours, as in flat art: runs of every length from 1 to 40,
// some with one pixel a step away in one channel, or far away in every
// channel (a colour of another answer, which a run's test must not take for
// the run's), at every place in the run, so across the nearest lookups'
// groups of 8 and steps of 16; byte 3 different in every pixel.
TEST(AnswerBlocks, RunsOfEqualPixels) {
  Random r(23);
  Bytes pixels;
  // First, one far pixel after 0 to 15 of a colour and before 24 more of
  // it: at every place in a group of 8, wherever the groups start, in
  // cells met before (the lookups' runs hand back at a new one).
  const uint8_t near[3] = {Byte(r), Byte(r), Byte(r)};
  for (int before = 0; before < 16; ++before) {
    for (int k = 0; k < before + 1 + 24; ++k) {
      for (int i = 0; i < 3; ++i)
        pixels.push_back(static_cast<uint8_t>(k == before ? near[i] ^ 0x80 : near[i]));
      pixels.push_back(Byte(r));
    }
  }
  for (int run = 0; run < 600; ++run) {
    const uint8_t colour[3] = {Byte(r), Byte(r), Byte(r)};
    const int length = 1 + run % 40;
    const int odd = run % 3 == 0 ? -1 : static_cast<int>(r() % length);
    const bool far = run % 5 == 1;
    for (int k = 0; k < length; ++k) {
      for (int i = 0; i < 3; ++i) {
        const bool step = k == odd && (far || i == run % 3);
        pixels.push_back(static_cast<uint8_t>(step ? colour[i] ^ (far ? 0x80 : 1) : colour[i]));
      }
      pixels.push_back(Byte(r));
    }
  }
  for (const int32_t size : {48, 300}) {
    const Palette palette = MakePalette(PaletteKind::kRandom, size, r);
    for (const AnswerMode mode : kModes) {
      ASSERT_TRUE(EveryFillMatches(mode, palette, pixels, Reference(mode, palette, pixels)))
          << NameOf(mode) << ", " << size << " entries";
    }
  }
  // The same frame through the dispatch, which gives it (too small for the
  // blocks) to the sets' loops across pixels, with and without pruning.
  for (const int32_t size : {3, 16, 50}) {
    const Palette palette = MakePalette(PaletteKind::kRandom, size, r);
    for (const AnswerMode mode : kModes) {
      const Bytes expected = Reference(mode, palette, pixels);
      for (const KernelSet* set : RunnableSets()) {
        ASSERT_TRUE(SameBytes(ThroughDispatch(*set, mode, palette, pixels), expected))
            << set->name << " " << NameOf(mode) << ", " << size << " entries";
      }
    }
  }
}

// Regions too small for every list and block: cells searched colour by
// colour over their 16-box's list, boxes on their parents' lists (a region
// of one word holds no list at all, so the whole palette), blocks and lists
// meeting in the middle.
TEST(AnswerBlocks, AFullRegion) {
  Random r(13);
  const std::size_t regions[] = {4, 64, 600, 5000, 40000, 200000};
  for (const int32_t size : {64, 300, 70000}) {
    const Palette palette =
        MakePalette(size > 300 ? PaletteKind::kDuplicates : PaletteKind::kRandom, size, r);
    const Bytes pixels = MakePixels(palette, size > 300 ? 400 : 20000, r);
    for (const AnswerMode mode : kModes) {
      const Bytes expected = Reference(mode, palette, pixels);
      for (const std::size_t region : regions) {
        const Fill fill = Fills().back();  // the fills themselves are held to the reference above
        for (const bool byte_blocks : ByteBlocksOf(mode)) {
          ASSERT_TRUE(BlocksMatch(mode, palette, pixels, expected, OptionsOf(fill, region, byte_blocks)))
              << fill.name << " " << NameOf(mode) << ", " << size << " entries, region " << region << ", "
              << NameOf(byte_blocks);
        }
      }
    }
  }
}

// Noise: nearly every cell of the cube met, most for a handful of pixels,
// with palettes whose cells hold one, a few and many winners.
TEST(AnswerBlocks, Noise) {
  Random r(21);
  for (const int32_t size : {32, 256, 4096}) {
    const Palette palette = MakePalette(PaletteKind::kRandom, size, r);
    const Bytes pixels = Noise(size > 256 ? 1 << 15 : 1 << 17, r);
    for (const AnswerMode mode : kModes) {
      ASSERT_TRUE(EveryFillMatches(mode, palette, pixels, Reference(mode, palette, pixels)))
          << NameOf(mode) << ", " << size << " entries";
    }
  }
}

// The largest palettes: 16-bit indices up to 65536 entries, colours beyond;
// a cell of more than 65535 candidates (two colours by turns, whose copies
// are all candidates, then the colours chosen in most of the cell) searched
// pixel by pixel.
TEST(AnswerBlocks, HugePalettes) {
  Random r(14);
  for (const int32_t size : {65535, 65536, 65537, 100000}) {
    for (const PaletteKind kind : {PaletteKind::kRandom, PaletteKind::kDuplicates, PaletteKind::kOneColour,
                                   PaletteKind::kCrowdedCell}) {
      const Palette palette = MakePalette(kind, size, r);
      // Enough pixels at 65537 entries for the carry mode's lanes with 32-bit answers.
      const Bytes pixels =
          MakePixels(palette, size == 65537 && kind == PaletteKind::kRandom ? kAnswerLanes * 64 + 9 : 401, r);
      for (const AnswerMode mode : kModes) {
        ASSERT_TRUE(EveryFillMatches(mode, palette, pixels, Reference(mode, palette, pixels)))
            << NameOf(mode) << ", " << size << " entries, " << NameOf(kind);
      }
    }
  }
}

// The frames the blocks are for, through the dispatch with every kernel
// set as the module calls it: the top of the bundled photo, with palettes of duplicates of the sizes around
// each width and the first sizes beyond the vector loops.
TEST(AnswerBlocks, EverySetThroughTheDispatchOnThePhoto) {
  Random r(16);
  for (const int32_t size : {32, 47, 48, 65, 255, 256, 257, 4096, 65536, 65537}) {
    const Palette palette = MakePalette(PaletteKind::kDuplicates, size, r);
    // Beyond 65535 entries 64 pixels are enough to be taken, and the
    // reference takes long.
    const Bytes pixels = PhotoTop(size > 65535 ? 2048 : 65536);
    for (const AnswerMode mode : kModes) {
      const Bytes expected = Reference(mode, palette, pixels);
      for (const KernelSet* set : RunnableSets()) {
        ASSERT_TRUE(SameBytes(ThroughDispatch(*set, mode, palette, pixels), expected))
            << set->name << " " << NameOf(mode) << ", " << size << " entries";
      }
    }
  }
}

// Scratch accounting for the tests below.
long fail_at = 0;  // the n-th allocation fails; 0 none, -1 every one
long allocations = 0;
std::size_t held = 0;
std::size_t peak = 0;

void* CountingAllocate(std::size_t bytes) {
  ++allocations;
  if (fail_at == -1 || (fail_at > 0 && allocations == fail_at)) return nullptr;
  void* block = std::malloc(bytes + 16);
  if (block == nullptr) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  held += bytes;
  peak = std::max(peak, held);
  return static_cast<char*>(block) + 16;
}

void CountingRelease(void* block) {
  if (block == nullptr) return;
  char* start = static_cast<char*>(block) - 16;
  std::size_t bytes;
  std::memcpy(&bytes, start, sizeof bytes);
  held -= bytes;
  std::free(start);
}

class ScratchHooked : public ::testing::Test {
 protected:
  void SetUp() override {
    fail_at = 0;
    allocations = 0;
    held = 0;
    peak = 0;
    SetKernelScratchForTesting(CountingAllocate, CountingRelease);
  }
  void TearDown() override { SetKernelScratchForTesting(nullptr, nullptr); }
};

struct HookCase {
  Palette palette;
  Bytes pixels;
};

// Every path of the dispatch that takes memory: the grid search, the
// remembered colours, the carry's windows and grid, the answer blocks with
// 8-, 16- and 32-bit answers.
std::vector<HookCase> HookCases() {
  Random r(17);
  std::vector<HookCase> cases;
  for (const int32_t size : {3, 16, 50, 64, 200, 600, 65536, 70000}) {
    const Palette palette = MakePalette(PaletteKind::kRandom, size, r);
    cases.push_back({palette, PhotoTop(size > 4096 ? 999 : 70000)});
    if (size <= 4096) cases.push_back({palette, MakePixels(palette, 1500, r)});
    if (size == 200) cases.push_back({palette, Noise(70000, r)});
  }
  return cases;
}

// Every kernel set with every allocation failing: the same bytes, and
// nothing held afterwards.
TEST_F(ScratchHooked, EveryAllocationFailing) {
  fail_at = -1;
  for (const HookCase& c : HookCases()) {
    for (const AnswerMode mode : kModes) {
      const Bytes expected = Reference(mode, c.palette, c.pixels);
      for (const KernelSet* set : RunnableSets()) {
        ASSERT_TRUE(SameBytes(ThroughDispatch(*set, mode, c.palette, c.pixels), expected))
            << set->name << " " << NameOf(mode) << ", " << c.palette.size() << " entries";
      }
    }
  }
  EXPECT_GT(allocations, 0);
  EXPECT_EQ(held, 0u);
}

// Each allocation of each call failing in turn, then none: the same bytes,
// at most 8 MiB held at once, nothing held after a call.
TEST_F(ScratchHooked, EachAllocationFailingInTurnAndThePeak) {
  for (const HookCase& c : HookCases()) {
    for (const AnswerMode mode : kModes) {
      const Bytes expected = Reference(mode, c.palette, c.pixels);
      for (const KernelSet* set : RunnableSets()) {
        const std::string what = std::string(set->name) + " " + NameOf(mode) + ", " +
                                 std::to_string(c.palette.size()) + " entries";
        fail_at = 0;
        allocations = 0;
        peak = 0;
        ASSERT_TRUE(SameBytes(ThroughDispatch(*set, mode, c.palette, c.pixels), expected)) << what;
        const long made = allocations;
        EXPECT_LE(peak, std::size_t{8} << 20) << what;
        EXPECT_EQ(held, 0u) << what;
        for (long n = 1; n <= made; ++n) {
          fail_at = n;
          allocations = 0;
          ASSERT_TRUE(SameBytes(ThroughDispatch(*set, mode, c.palette, c.pixels), expected))
              << what << ", allocation " << n << " of " << made << " failing";
          EXPECT_EQ(held, 0u) << what;
        }
      }
    }
  }
}

// The blocks' own peak (they take all their memory before the first
// pixel), with the most candidates a cell can have: within what the header
// documents. And each of their allocations failing: declined, untouched.
TEST_F(ScratchHooked, AnswerBlocksPeakAndDecline) {
  Random r(18);
  const Bytes photo = PhotoTop(1 << 14);
  const Fill fill = Fills().back();
  for (const int32_t size : {256, 257, 65536, 65537}) {
    const Palette palette = MakePalette(PaletteKind::kRandom, size, r);
    for (const AnswerMode mode : kModes) {
      Bytes got = photo;
      fail_at = 0;
      allocations = 0;
      peak = 0;
      ASSERT_TRUE(ReduceByAnswerBlocks(ViewOf(palette), ImageOf(got), mode, OptionsOf(fill)));
      EXPECT_LE(peak, kMaxAnswerScratchBytes) << NameOf(mode) << ", " << size << " entries";
      EXPECT_GE(peak, kMaxAnswerScratchBytes - (std::size_t{2} << 20)) << NameOf(mode) << ", " << size;
      const long made = allocations;
      for (long n = 1; n <= made; ++n) {
        fail_at = n;
        allocations = 0;
        Bytes untouched = photo;
        EXPECT_FALSE(ReduceByAnswerBlocks(ViewOf(palette), ImageOf(untouched), mode, OptionsOf(fill)))
            << NameOf(mode) << ", " << size << " entries, allocation " << n;
        EXPECT_TRUE(SameBytes(untouched, photo))
            << NameOf(mode) << ", " << size << " entries, allocation " << n;
        EXPECT_EQ(held, 0u);
      }
    }
  }
}

}  // namespace
}  // namespace kest
