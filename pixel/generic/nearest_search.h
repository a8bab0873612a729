// The search for one colour's nearest entry, written once over the
// primitives of an instruction-set file, which defines before including it:
//   Channels                a query colour, channels times 64 in every lane
//   Query(red, green, blue) -> Channels
//   ChunkLeastKey(blocks, begin, end, query) -> the least 16-bit key
//                           (distance times 64 plus slot bias) over blocks
//                           begin..end - 1, at most kBlocksPerChunk of them
//   BuildCell(grid, cell)   fills in a grid cell's candidates
// and the loops of the nearest mode through the candidate grid. Included
// inside the file's anonymous namespace, so each instantiation is its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "pixel/candidate_grid.h"
#include "pixel/generic/whole_pixels.h"

namespace kest {
namespace {

// A key's bias counts the slot within a run of 64: four blocks of 16.
constexpr int32_t kBlocksPerChunk = 64 / EntryBlock::kSlots;

// The position, among the `length` entries at `blocks`, of the one nearest
// to the query colour; the first of equally near ones.
__attribute__((always_inline)) inline int32_t SearchSlot(const EntryBlock* blocks, uint32_t length,
                                                         const Channels& query) {
  const int32_t block_count = static_cast<int32_t>((length + EntryBlock::kSlots - 1) / EntryBlock::kSlots);
  if (block_count == 1) return static_cast<int32_t>(ChunkLeastKey(blocks, 0, 1, query) & 63);
  uint32_t best_key = 0xFFFFFFFFu;
  int32_t best_slot = 0;
  for (int32_t chunk = 0; chunk < block_count; chunk += kBlocksPerChunk) {
    const uint32_t key = ChunkLeastKey(blocks, chunk, std::min(chunk + kBlocksPerChunk, block_count), query);
    // Chunks come in index order: a later one wins only when strictly nearer.
    if ((key >> 6) < (best_key >> 6)) {
      best_key = key;
      best_slot = chunk * EntryBlock::kSlots + static_cast<int32_t>(key & 63);
    }
  }
  return best_slot;
}

// The palette index of the nearest of every entry (the whole list, in which
// an entry's position is its index).
__attribute__((always_inline)) inline int32_t SearchWhole(const CandidateGrid* grid, int red, int green,
                                                          int blue) {
  return SearchSlot(grid->whole.blocks, static_cast<uint32_t>(grid->whole.length), Query(red, green, blue));
}

// The palette index of the nearest entry, through the colour's grid cell.
__attribute__((always_inline)) inline int32_t FindInGrid(CandidateGrid* grid, int red, int green, int blue) {
  const int32_t cell = CellOf(red, green, blue);
  GridCell found = grid->cells[cell];
  if (__builtin_expect(found.length == 0, 0)) {
    BuildCell(grid, cell);
    found = grid->cells[cell];
  }
  const EntryBlock* blocks = grid->pool + found.first_block;
  if (found.length == 1) return blocks[0].index[0];
  const int32_t slot = SearchSlot(blocks, found.length, Query(red, green, blue));
  return blocks[slot / EntryBlock::kSlots].index[slot % EntryBlock::kSlots];
}

__attribute__((always_inline)) inline int32_t FindInGrid(CandidateGrid* grid, uint32_t color) {
  return FindInGrid(grid, static_cast<int>(color >> 16), static_cast<int>(color >> 8 & 0xFF),
                    static_cast<int>(color & 0xFF));
}

// Nearest mode through the grid, one pixel at a time; a run of equal
// colours is searched once.
inline void NearestThroughGrid(CandidateGrid* grid, Pixel* pixels, int32_t count) {
  uint32_t last_color = 0xFFFFFFFFu;  // no 24-bit colour
  PaletteEntry chosen{};
  for (int32_t k = count - 1; k >= 0; --k) {
    const uint32_t color = LoadPixel(pixels + k) & 0xFFFFFFu;
    if (color != last_color) {
      last_color = color;
      chosen = grid->palette.entries[FindInGrid(grid, color)];
    }
    PutEntry(pixels + k, chosen);
  }
}

// Remembered colours: direct-mapped, kRememberSlots slots of 8 bytes, each
// holding a 24-bit colour in its high half and its nearest entry's colour in
// the low half. All ones matches no colour.
inline size_t RememberSlot(uint32_t color) { return (color * 2654435761u) >> (32 - kRememberBits); }

// NearestThroughGrid, a colour met before looked up in `remembered` instead
// of searched again. A loop of its own: the plain one, without the lookup,
// is faster for smaller palettes.
inline void NearestRemembering(CandidateGrid* grid, uint64_t* remembered, Pixel* pixels, int32_t count) {
  std::fill(remembered, remembered + kRememberSlots, ~uint64_t{0});
  uint32_t last_color = 0xFFFFFFFFu;  // no 24-bit colour
  uint32_t chosen = 0;
  for (int32_t k = count - 1; k >= 0; --k) {
    const uint32_t color = LoadPixel(pixels + k) & 0xFFFFFFu;
    if (color != last_color) {
      last_color = color;
      uint64_t& slot = remembered[RememberSlot(color)];
      if (static_cast<uint32_t>(slot >> 32) == color) {
        chosen = static_cast<uint32_t>(slot);
      } else {
        chosen = ColorOf(grid->palette.entries[FindInGrid(grid, color)]);
        slot = static_cast<uint64_t>(color) << 32 | chosen;
      }
    }
    Pixel& p = pixels[k];
    p.blue = static_cast<uint8_t>(chosen);
    p.green = static_cast<uint8_t>(chosen >> 8);
    p.red = static_cast<uint8_t>(chosen >> 16);
  }
}

// The nearest mode's grid loop as a kernel set offers it.
inline void NearestGrid(CandidateGrid* grid, uint64_t* remembered, Pixel* pixels, int32_t count) {
  if (remembered != nullptr) {
    NearestRemembering(grid, remembered, pixels, count);
  } else {
    NearestThroughGrid(grid, pixels, count);
  }
}

}  // namespace
}  // namespace kest
