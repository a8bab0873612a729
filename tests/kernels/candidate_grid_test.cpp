// The candidate grid against brute force: for every colour of a cell, the
// search over the cell's candidates alone must find the entry that the
// search over the whole palette finds; and each cell's list is what the
// answer blocks' one pruning rule keeps for the cell, no more.
#include "pixel/candidate_grid.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "pixel/answer_pruning.h"
#include "pixel/kernel_set.h"
#include "pixel/reduce_reference.h"
#include "tests/kernels/cpu_requirement.h"

namespace kest {
namespace {

// A cell's list by index; a slot whose channels are not its entry's (times
// 64), or whose bias is not its position's, shows as -1.
std::vector<int32_t> Candidates(const CandidateGrid& grid, int32_t cell) {
  const GridCell& found = grid.cells[cell];
  std::vector<int32_t> indices;
  for (uint32_t position = 0; position < found.length; ++position) {
    const EntryBlock& block = grid.pool[found.first_block + position / EntryBlock::kSlots];
    const uint32_t slot = position % EntryBlock::kSlots;
    const PaletteEntry& entry = grid.palette.entries[block.index[slot]];
    const bool same = block.red[slot] == entry.red * 64 && block.green[slot] == entry.green * 64 &&
                      block.blue[slot] == entry.blue * 64 && block.bias[slot] == position % 64;
    indices.push_back(same ? block.index[slot] : -1);
  }
  return indices;
}

// The nearest of the candidates, by the reference rule.
int32_t NearestOf(PaletteView palette, const std::vector<int32_t>& candidates, int red, int green, int blue) {
  std::vector<PaletteEntry> subset;
  for (const int32_t j : candidates) subset.push_back(palette.entries[j]);
  return candidates[NearestEntry(PaletteView{subset.data(), static_cast<int32_t>(subset.size())}, red, green,
                                 blue)];
}

// Each kernel set's grid, its cells built by the set's pruning (the plain
// rule where it has none), held to the rule on its own.
class GridBuilder : public ::testing::TestWithParam<const KernelSet*> {
 protected:
  void SetUp() override { KEST_SKIP_UNLESS_CPU_RUNS(*GetParam()); }
  bool Create(const std::vector<PaletteEntry>& entries, CandidateGrid* grid) {
    return CreateCandidateGrid(PaletteView{entries.data(), static_cast<int32_t>(entries.size())}, true,
                               GetParam()->answer_prune, grid);
  }
};

::testing::AssertionResult CellIsExact(CandidateGrid* grid, int32_t cell) {
  BuildGridCell(grid, cell);
  const std::vector<int32_t> candidates = Candidates(*grid, cell);
  if (candidates.empty()) return ::testing::AssertionFailure() << "cell " << cell << " has no candidates";
  for (const int32_t j : candidates) {
    if (j < 0) return ::testing::AssertionFailure() << "cell " << cell << " has a slot unlike its entry";
  }
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    if (candidates[i] <= candidates[i - 1])
      return ::testing::AssertionFailure() << "cell " << cell << " out of order";
  }
  const int side = 1 << kCellShift;
  for (int red = 0; red < 256; ++red) {
    for (int green = 0; green < 256; ++green) {
      for (int blue = 0; blue < 256; ++blue) {
        if (CellOf(red, green, blue) != cell) {
          blue += side - 1;
          continue;
        }
        const int32_t expected = NearestEntry(grid->palette, red, green, blue);
        const int32_t actual = NearestOf(grid->palette, candidates, red, green, blue);
        if (actual != expected) {
          return ::testing::AssertionFailure()
                 << "cell " << cell << ", colour " << red << "," << green << "," << blue
                 << ": candidates give " << actual << ", the palette " << expected;
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

struct GridCase {
  const char* name;
  int32_t size;
  int distinct;  // entries repeat after this many; channels from `levels` values
  int levels;
};

// A case's palette: entries repeating after `distinct`, each channel one of
// `levels` values spread over 0..255.
std::vector<PaletteEntry> EntriesOf(const GridCase& c, std::mt19937* random) {
  std::vector<PaletteEntry> entries;
  for (int32_t j = 0; j < c.size; ++j) {
    if (j >= c.distinct) {
      entries.push_back(entries[j % c.distinct]);
      continue;
    }
    auto channel = [&] {
      return static_cast<uint8_t>((*random)() % c.levels * 255 / (c.levels == 1 ? 1 : c.levels - 1));
    };
    entries.push_back(PaletteEntry{channel(), channel(), channel()});
  }
  return entries;
}

// The cells a test samples: the pixel cube's two corner cells first, then
// random ones.
int32_t SampledCell(int sample, std::mt19937* random) {
  if (sample < 2) return sample == 0 ? 0 : kCellCount - 1;
  return static_cast<int32_t>((*random)() % kCellCount);
}

TEST_P(GridBuilder, EveryColourOfSampledCellsFindsTheNearestEntry) {
  const GridCase cases[] = {
      {"random", 256, 256, 256},   {"small random", 5, 5, 256}, {"duplicates", 200, 40, 256},
      {"lattice ties", 64, 64, 5}, {"extremes", 30, 30, 2},     {"large", 1000, 1000, 256},
  };
  std::mt19937 random(5);
  for (const GridCase& c : cases) {
    const std::vector<PaletteEntry> entries = EntriesOf(c, &random);
    CandidateGrid grid;
    ASSERT_TRUE(Create(entries, &grid));
    for (int sample = 0; sample < 40; ++sample) {
      const int32_t cell = SampledCell(sample, &random);
      EXPECT_TRUE(CellIsExact(&grid, cell)) << c.name;
    }
    DestroyCandidateGrid(&grid);
  }
}

// Each set's list is exactly the entries the pruning rule of
// pixel/answer_pruning.h keeps for the cell's box, in index order: one rule
// for the grid and the answer blocks. Ties (a lattice of few levels, where
// many entries are as near), duplicates, the pixel cube's corners, lengths
// that end inside a vector and the largest palette.
TEST_P(GridBuilder, EachCellListsWhatThePruningRuleKeeps) {
  const GridCase cases[] = {
      {"random", 300, 300, 256},   {"duplicates", 200, 40, 256},
      {"lattice ties", 64, 64, 5}, {"extremes", 30, 30, 2},
      {"one", 1, 1, 256},          {"large", 4000, 4000, 256},
      {"odd", 4093, 4093, 256},    {"largest", 65535, 65535, 256},
  };
  std::mt19937 random(9);
  for (const GridCase& c : cases) {
    const std::vector<PaletteEntry> entries = EntriesOf(c, &random);
    CandidateGrid grid;
    ASSERT_TRUE(Create(entries, &grid));
    for (int sample = 0; sample < 200; ++sample) {
      const int32_t cell = SampledCell(sample, &random);
      const int side = 1 << kCellShift;
      std::vector<int32_t> kept;
      Prune(entries.data(), EntryList{nullptr, static_cast<uint32_t>(c.size)},
            cell / (kCellsPerSide * kCellsPerSide) * side, cell / kCellsPerSide % kCellsPerSide * side,
            cell % kCellsPerSide * side, side, [&](uint32_t j) {
              kept.push_back(static_cast<int32_t>(j));
              return true;
            });
      BuildGridCell(&grid, cell);
      EXPECT_EQ(Candidates(grid, cell), kept) << c.name << ", cell " << cell;
    }
    DestroyCandidateGrid(&grid);
  }
}

// When the pool has no room left, a cell lists the whole palette.
TEST_P(GridBuilder, FullPoolGivesTheWholePalette) {
  std::vector<PaletteEntry> entries;
  for (int j = 0; j < 40; ++j) entries.push_back(PaletteEntry{static_cast<uint8_t>(j * 6), 0, 0});
  CandidateGrid grid;
  ASSERT_TRUE(Create(entries, &grid));
  grid.pool_capacity = grid.pool_used;
  EXPECT_TRUE(CellIsExact(&grid, CellOf(100, 0, 0)));
  EXPECT_EQ(grid.cells[CellOf(100, 0, 0)].length, 40u);
  DestroyCandidateGrid(&grid);
}

// A pool with room for one block, and a cell whose list needs three: every
// entry is a colour of the cell, so each is the nearest at its own colour
// and kept. The cell gets the whole palette, and the pool stays as it was.
TEST_P(GridBuilder, ListTooLongForThePoolGivesTheWholePalette) {
  std::vector<PaletteEntry> entries;
  for (int j = 0; j < 40; ++j) {
    PaletteEntry e{};
    e.red = static_cast<uint8_t>(96 + j % 8);
    e.green = static_cast<uint8_t>(j / 8);
    e.blue = 3;
    entries.push_back(e);
  }
  CandidateGrid grid;
  ASSERT_TRUE(Create(entries, &grid));
  grid.pool_capacity = grid.pool_used + 1;
  const uint32_t used = grid.pool_used;
  EXPECT_TRUE(CellIsExact(&grid, CellOf(100, 0, 0)));
  EXPECT_EQ(grid.cells[CellOf(100, 0, 0)].length, 40u);
  EXPECT_EQ(grid.cells[CellOf(100, 0, 0)].first_block, 0u);
  EXPECT_EQ(grid.pool_used, used);
  DestroyCandidateGrid(&grid);
}

INSTANTIATE_TEST_SUITE_P(, GridBuilder, ::testing::ValuesIn([] {
                           std::vector<const KernelSet*> sets;
                           const KernelSets all = AllKernelSets();
                           for (const KernelSet* set = all.begin; set != all.end; ++set) sets.push_back(set);
                           return sets;
                         }()),
                         [](const ::testing::TestParamInfo<const KernelSet*>& param) {
                           std::string name = param.param->name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace kest
