#include "pixel/candidate_grid.h"

#include <cstring>

#include "pixel/answer_pruning.h"
#include "pixel/kernel_scratch.h"

namespace kest {
namespace {

uint32_t BlocksFor(int64_t entries) {
  return static_cast<uint32_t>((entries + EntryBlock::kSlots - 1) / EntryBlock::kSlots);
}

void ClearBlock(EntryBlock* block) {
  for (int s = 0; s < EntryBlock::kSlots; ++s) {
    block->red[s] = 0;
    block->green[s] = 0;
    block->blue[s] = 0;
    block->bias[s] = 0xFFFF;
    block->index[s] = 0;
  }
}

// Puts entry `index` at list position `position` of the list starting at
// `blocks`, clearing each block as the list enters it.
void PutSlot(EntryBlock* blocks, uint32_t position, const PaletteEntry& entry, int32_t index) {
  EntryBlock* block = blocks + position / EntryBlock::kSlots;
  const uint32_t slot = position % EntryBlock::kSlots;
  if (slot == 0) ClearBlock(block);
  block->red[slot] = static_cast<int16_t>(entry.red * 64);
  block->green[slot] = static_cast<int16_t>(entry.green * 64);
  block->blue[slot] = static_cast<int16_t>(entry.blue * 64);
  block->bias[slot] = static_cast<uint16_t>(position % 64);
  block->index[slot] = static_cast<uint16_t>(index);
}

// The palette's channels in columns for `grid->prune`, each readable 16
// bytes past the end, and room for one cell's kept bits: a few bytes an
// entry beside the pool's 10. Without the memory the grid keeps the plain
// rule, which needs none and lists the same entries.
void MakePruneColumns(CandidateGrid* grid) {
  const auto count = static_cast<uint32_t>(grid->palette.count);
  const uint32_t words = (count + 31) / 32;
  const std::size_t column = count + 16;
  auto* block = static_cast<uint32_t*>(AllocateKernelScratch(sizeof(uint32_t) * words + 3 * column));
  if (block == nullptr) {
    grid->prune = nullptr;
    return;
  }
  auto* red = reinterpret_cast<uint8_t*>(block + words);
  uint8_t* green = red + column;
  uint8_t* blue = green + column;
  for (uint32_t j = 0; j < count; ++j) {
    const PaletteEntry& e = grid->palette.entries[j];
    red[j] = e.red;
    green[j] = e.green;
    blue[j] = e.blue;
  }
  std::memset(red + count, 0, 16);
  std::memset(green + count, 0, 16);
  std::memset(blue + count, 0, 16);
  grid->kept = block;
  grid->columns = PruneColumns{red, green, blue};
}

// Puts slot `from` of the whole-palette list at `position` of `list`,
// clearing each block of `list` as it enters it.
inline void CopySlot(const CandidateList& whole, uint32_t from, EntryBlock* list, uint32_t position) {
  EntryBlock& block = list[position / EntryBlock::kSlots];
  const uint32_t slot = position % EntryBlock::kSlots;
  if (slot == 0) ClearBlock(&block);
  const EntryBlock& source = whole.blocks[from / EntryBlock::kSlots];
  const uint32_t source_slot = from % EntryBlock::kSlots;
  block.red[slot] = source.red[source_slot];
  block.green[slot] = source.green[source_slot];
  block.blue[slot] = source.blue[source_slot];
  block.bias[slot] = static_cast<uint16_t>(position % 64);
  block.index[slot] = source.index[source_slot];
}

// The palette's entries the rule keeps for the box (in index order), passed
// to `keep` until it returns false; returns false then.
template <typename Keep>
bool KeptEntries(CandidateGrid* grid, int red, int green, int blue, int side, Keep keep) {
  const PaletteView palette = grid->palette;
  if (grid->prune == nullptr) {
    return Prune(palette.entries, EntryList{nullptr, static_cast<uint32_t>(palette.count)}, red, green, blue,
                 side, keep);
  }
  const auto count = static_cast<uint32_t>(palette.count);
  grid->prune(grid->columns, count, PruneBox{red, green, blue, side}, grid->kept);
  // Most words are empty in a long list: held in registers, not reloaded
  // through `grid` after each copy.
  const uint32_t* kept = grid->kept;
  const uint32_t words = (count + 31) / 32;
  for (uint32_t w = 0; w < words; ++w) {
    for (uint32_t bits = kept[w]; bits != 0; bits &= bits - 1) {
      if (!keep(w * 32 + static_cast<uint32_t>(__builtin_ctz(bits)))) return false;
    }
  }
  return true;
}

}  // namespace

bool CreateCandidateGrid(PaletteView palette, bool with_cells, AnswerPrune prune,
                         CandidateGrid* grid) noexcept {
  const uint32_t whole_blocks = BlocksFor(palette.count);
  // Each cell lists at most the whole palette; the pool never needs more.
  uint64_t cell_blocks = 0;
  if (with_cells) {
    cell_blocks = static_cast<uint64_t>(whole_blocks) * kCellCount;
    if (cell_blocks > kMaxCellPoolBlocks) cell_blocks = kMaxCellPoolBlocks;
  }
  grid->palette = palette;
  grid->prune = with_cells ? prune : nullptr;
  grid->kept = nullptr;
  grid->columns = PruneColumns{};
  grid->pool_capacity = whole_blocks + static_cast<uint32_t>(cell_blocks);
  grid->pool = static_cast<EntryBlock*>(AllocateKernelScratch(sizeof(EntryBlock) * grid->pool_capacity));
  grid->cells =
      with_cells ? static_cast<GridCell*>(AllocateKernelScratch(sizeof(GridCell) * kCellCount)) : nullptr;
  if (grid->cells != nullptr) std::memset(grid->cells, 0, sizeof(GridCell) * kCellCount);
  if (grid->pool == nullptr || (with_cells && grid->cells == nullptr)) {
    DestroyCandidateGrid(grid);
    return false;
  }
  for (int32_t j = 0; j < palette.count; ++j)
    PutSlot(grid->pool, static_cast<uint32_t>(j), palette.entries[j], j);
  grid->whole = CandidateList{grid->pool, static_cast<int32_t>(whole_blocks), palette.count};
  grid->pool_used = whole_blocks;
  if (grid->prune != nullptr) MakePruneColumns(grid);
  return true;
}

void DestroyCandidateGrid(CandidateGrid* grid) noexcept {
  FreeKernelScratch(grid->pool);
  FreeKernelScratch(grid->cells);
  FreeKernelScratch(grid->kept);
  grid->pool = nullptr;
  grid->cells = nullptr;
  grid->kept = nullptr;
}

// The cell's candidates by the answer blocks' one pruning rule over the
// whole palette, for the cell's box, copied from the whole palette's list.
void BuildGridCell(CandidateGrid* grid, int32_t cell) noexcept {
  const int side = 1 << kCellShift;
  const int blue_lo = (cell % kCellsPerSide) * side;
  const int green_lo = (cell / kCellsPerSide % kCellsPerSide) * side;
  const int red_lo = (cell / (kCellsPerSide * kCellsPerSide)) * side;
  EntryBlock* list = grid->pool + grid->pool_used;
  const uint32_t room = (grid->pool_capacity - grid->pool_used) * EntryBlock::kSlots;
  const GridCell everything{0, static_cast<uint32_t>(grid->palette.count)};
  // With the pool full, every cell from here on searches everything (the
  // rule keeps at least one entry, which would find no room): on noise with
  // a large palette, most cells, spared the pruning that could not list.
  if (room == 0) {
    grid->cells[cell] = everything;
    return;
  }
  uint32_t length = 0;
  const bool listed = KeptEntries(grid, red_lo, green_lo, blue_lo, side, [&](uint32_t j) {
    if (length == room) return false;
    CopySlot(grid->whole, j, list, length++);
    return true;
  });
  if (!listed) {  // pool full: this cell searches everything
    grid->cells[cell] = everything;
    return;
  }
  grid->cells[cell] = GridCell{grid->pool_used, length};
  grid->pool_used += BlocksFor(length);
}

}  // namespace kest
