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

}  // namespace

bool CreateCandidateGrid(PaletteView palette, bool with_cells, CandidateGrid* grid) noexcept {
  const uint32_t whole_blocks = BlocksFor(palette.count);
  // Each cell lists at most the whole palette; the pool never needs more.
  uint64_t cell_blocks = 0;
  if (with_cells) {
    cell_blocks = static_cast<uint64_t>(whole_blocks) * kCellCount;
    if (cell_blocks > kMaxCellPoolBlocks) cell_blocks = kMaxCellPoolBlocks;
  }
  grid->palette = palette;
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
  return true;
}

void DestroyCandidateGrid(CandidateGrid* grid) noexcept {
  FreeKernelScratch(grid->pool);
  FreeKernelScratch(grid->cells);
  grid->pool = nullptr;
  grid->cells = nullptr;
}

// The cell's candidates by the answer blocks' one pruning rule
// (pixel/answer_pruning.h) over the whole palette, for the cell's box.
void BuildGridCell(CandidateGrid* grid, int32_t cell) noexcept {
  const int side = 1 << kCellShift;
  const int blue_lo = (cell % kCellsPerSide) * side;
  const int green_lo = (cell / kCellsPerSide % kCellsPerSide) * side;
  const int red_lo = (cell / (kCellsPerSide * kCellsPerSide)) * side;
  const PaletteView palette = grid->palette;
  EntryBlock* list = grid->pool + grid->pool_used;
  const uint32_t room = (grid->pool_capacity - grid->pool_used) * EntryBlock::kSlots;
  uint32_t length = 0;
  const bool listed = Prune(palette.entries, EntryList{nullptr, static_cast<uint32_t>(palette.count)}, red_lo,
                            green_lo, blue_lo, side, [&](uint32_t j) {
                              if (length == room) return false;
                              PutSlot(list, length++, palette.entries[j], static_cast<int32_t>(j));
                              return true;
                            });
  if (!listed) {  // pool full: this cell searches everything
    grid->cells[cell] = GridCell{0, static_cast<uint32_t>(palette.count)};
    return;
  }
  grid->cells[cell] = GridCell{grid->pool_used, length};
  grid->pool_used += BlocksFor(length);
}

}  // namespace kest
