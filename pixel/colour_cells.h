// The one grid of colour cells: 8 x 8 x 8 colours a cell, 32 a side, a
// cell numbered red << 10 | green << 5 | blue by each channel's top 5 bits.
// The candidate grid lists its entries by these cells, the answer blocks
// hold their answers by them, and the dispatch counts a frame's cells by
// them. Plain constants and one function, for every instruction set.
#pragma once

#include <cstdint>

namespace kest {

constexpr int kCellShift = 3;
constexpr int kCellsPerSide = 256 >> kCellShift;
constexpr int32_t kCellCount = kCellsPerSide * kCellsPerSide * kCellsPerSide;

// Cell of a colour.
constexpr int32_t CellOf(int red, int green, int blue) {
  return ((red >> kCellShift) * kCellsPerSide + (green >> kCellShift)) * kCellsPerSide + (blue >> kCellShift);
}

}  // namespace kest
