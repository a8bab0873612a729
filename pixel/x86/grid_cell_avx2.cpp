// BuildGridCell with AVX2: 16 entries a step, the same candidates. Compiled
// with -mavx2 for this file alone.
#include "pixel/x86/x86_kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include "pixel/x86/avx2_primitives.h"

namespace kest {
namespace {

// Puts slot `from` of the whole-palette list at `position` of `list`,
// clearing each block of `list` as it enters it.
void CopySlot(const CandidateList& whole, int32_t from, EntryBlock* list, uint32_t position) {
  EntryBlock& block = list[position / EntryBlock::kSlots];
  const uint32_t slot = position % EntryBlock::kSlots;
  if (slot == 0) {
    std::memset(&block, 0, sizeof block);
    std::memset(block.bias, 0xFF, sizeof block.bias);
  }
  const EntryBlock& source = whole.blocks[from / EntryBlock::kSlots];
  const int32_t source_slot = from % EntryBlock::kSlots;
  block.red[slot] = source.red[source_slot];
  block.green[slot] = source.green[source_slot];
  block.blue[slot] = source.blue[source_slot];
  block.bias[slot] = static_cast<uint16_t>(position % 64);
  block.index[slot] = source.index[source_slot];
}

}  // namespace

// BuildGridCell's candidates, by the same rule (KeptSlots), 16 entries at a
// time.
void BuildGridCellAvx2(CandidateGrid* grid, int32_t cell) noexcept {
  const int side = 1 << kCellShift;
  const int blue_lo = (cell % kCellsPerSide) * side;
  const int green_lo = (cell / kCellsPerSide % kCellsPerSide) * side;
  const int red_lo = (cell / (kCellsPerSide * kCellsPerSide)) * side;
  const auto lanes = [](int value) { return _mm256_set1_epi16(static_cast<int16_t>(value)); };
  const ColourBox box{
      Channels{lanes(red_lo), lanes(green_lo), lanes(blue_lo)},
      Channels{lanes(red_lo + side - 1), lanes(green_lo + side - 1), lanes(blue_lo + side - 1)}};
  const CandidateList& whole = grid->whole;
  const BoxLeader leader = LeaderOf(whole, box);

  EntryBlock* list = grid->pool + grid->pool_used;
  const uint32_t room = (grid->pool_capacity - grid->pool_used) * EntryBlock::kSlots;
  uint32_t length = 0;
  for (int32_t b = 0; b < whole.block_count; ++b) {
    uint32_t slots = KeptSlots(whole.blocks[b], leader, box);
    while (slots != 0) {
      const int32_t slot = __builtin_ctz(slots);
      slots &= slots - 1;
      if (length == room) {  // pool full: this cell searches everything
        grid->cells[cell] = GridCell{0, static_cast<uint32_t>(whole.length)};
        return;
      }
      CopySlot(whole, b * EntryBlock::kSlots + slot, list, length++);
    }
  }
  grid->cells[cell] = GridCell{grid->pool_used, length};
  grid->pool_used += (length + EntryBlock::kSlots - 1) / EntryBlock::kSlots;
}

}  // namespace kest

#endif
