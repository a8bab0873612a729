// BuildGridCell with AVX2: 16 entries a step, the same candidates.
#include "pixel/reduce_vector.h"

#if defined(__x86_64__) || defined(__i386__)

#include "pixel/avx2_blocks.h"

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

// The rule of BuildGridCell, 16 entries at a time: an entry is left out only
// when its least distance to the cell exceeds the least of all entries'
// greatest distances to it.
void BuildGridCellAvx2(CandidateGrid* grid, int32_t cell) noexcept {
  const int side = 1 << kCellShift;
  const auto range = [&](int lo, __m256i* lo_vector, __m256i* hi_vector) {
    *lo_vector = _mm256_set1_epi16(static_cast<int16_t>(lo * 64));
    *hi_vector = _mm256_set1_epi16(static_cast<int16_t>((lo + side - 1) * 64));
  };
  __m256i blue_lo, blue_hi, green_lo, green_hi, red_lo, red_hi;
  range((cell % kCellsPerSide) * side, &blue_lo, &blue_hi);
  range((cell / kCellsPerSide % kCellsPerSide) * side, &green_lo, &green_hi);
  range((cell / (kCellsPerSide * kCellsPerSide)) * side, &red_lo, &red_hi);
  const CandidateList& whole = grid->whole;
  const auto column = [](const auto* values) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
  };
  const auto padding = [&](const EntryBlock& block) {
    return _mm256_cmpeq_epi16(column(block.bias), _mm256_set1_epi16(-1));
  };

  __m256i bound = _mm256_set1_epi16(-1);
  for (int32_t b = 0; b < whole.block_count; ++b) {
    const EntryBlock& block = whole.blocks[b];
    const __m256i farthest =
        _mm256_add_epi16(_mm256_add_epi16(FarthestInCell(column(block.red), red_lo, red_hi),
                                          FarthestInCell(column(block.green), green_lo, green_hi)),
                         FarthestInCell(column(block.blue), blue_lo, blue_hi));
    bound = _mm256_min_epu16(bound, _mm256_or_si256(farthest, padding(block)));
  }
  const __m128i half = _mm_min_epu16(_mm256_castsi256_si128(bound), _mm256_extracti128_si256(bound, 1));
  const __m256i least_bound = _mm256_broadcastw_epi16(_mm_minpos_epu16(half));

  EntryBlock* list = grid->pool + grid->pool_used;
  const uint32_t room = (grid->pool_capacity - grid->pool_used) * EntryBlock::kSlots;
  uint32_t length = 0;
  for (int32_t b = 0; b < whole.block_count; ++b) {
    const EntryBlock& block = whole.blocks[b];
    const __m256i nearest =
        _mm256_add_epi16(_mm256_add_epi16(NearestInCell(column(block.red), red_lo, red_hi),
                                          NearestInCell(column(block.green), green_lo, green_hi)),
                         NearestInCell(column(block.blue), blue_lo, blue_hi));
    const __m256i kept = _mm256_andnot_si256(
        padding(block), _mm256_cmpeq_epi16(_mm256_min_epu16(nearest, least_bound), nearest));
    // Two mask bits per 16-bit lane; keep the low one of each.
    uint32_t lanes = static_cast<uint32_t>(_mm256_movemask_epi8(kept)) & 0x55555555u;
    while (lanes != 0) {
      const int32_t lane = __builtin_ctz(lanes) / 2;
      lanes &= lanes - 1;
      if (length == room) {  // pool full: this cell searches everything
        grid->cells[cell] = GridCell{0, static_cast<uint32_t>(whole.length)};
        return;
      }
      CopySlot(whole, b * EntryBlock::kSlots + lane, list, length++);
    }
  }
  grid->cells[cell] = GridCell{grid->pool_used, length};
  grid->pool_used += (length + EntryBlock::kSlots - 1) / EntryBlock::kSlots;
}

}  // namespace kest

#endif
