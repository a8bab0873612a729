// The fill of an answer block (see AnswerFill in pixel/answer_blocks.h),
// written once for every instruction set over its primitives V on lanes of
// 16 bits:
//   V::kLanes (8 or 16), V::Vec, LaneIndex (0, 1, ... in the lanes), Splat,
//   Add, Sub, Abs, Min, CmpGt (signed), And, Blend (where the mask is set,
//   the second), ShiftLeft<n>, ShiftRight<n>, Store (unaligned uint16_t).
// Each copy, included by one file per set in an anonymous namespace, is
// compiled with that file's flags.
//
// Vector v holds the block's positions kLanes * v and on, position p being
// the colour (red_lo + p / 64, green_lo + p / 8 % 8, blue_lo + p % 8): a red
// slice is 64 / kLanes vectors, each kLanes / 8 greens of 8 blues. The
// candidates are taken one at a time over all 512 colours: the distance is
// separable, so green plus blue is worked out once per candidate and each
// red slice adds a broadcast.
#pragma once

#include <cstdint>

#include "pixel/answer_blocks.h"

namespace kest {
namespace {

// Candidates go in chunks of 32. Within a chunk a colour's key is its
// distance times 32 plus the candidate's place in the chunk, so the least key
// is the least distance at the first place; at most 765 * 32 + 31 = 24511,
// within signed 16 bits. A later chunk takes over a colour only where its
// distance is strictly less, which keeps the first candidate among equals.
constexpr int32_t kFillChunk = 32;

template <typename V>
void FillAnswersWith(const AnswerCell& cell, uint16_t* positions) {
  using Vec = typename V::Vec;
  constexpr int kVectors = 512 / V::kLanes;
  constexpr int kPerRed = 64 / V::kLanes;
  constexpr int kGreensPerVector = V::kLanes / 8;
  const Vec lane = V::LaneIndex();
  const Vec blue = V::Add(V::Splat(cell.blue_lo), V::And(lane, V::Splat(7)));
  Vec green[kPerRed];
  for (int q = 0; q < kPerRed; ++q) {
    green[q] = V::Add(V::Splat(cell.green_lo + kGreensPerVector * q), V::template ShiftRight<3>(lane));
  }
  Vec best[kVectors];
  Vec chunk_keys[kVectors];
  Vec best_chunk[kVectors];
  for (int v = 0; v < kVectors; ++v) best_chunk[v] = V::Splat(0);
  for (int32_t first = 0; first < cell.count; first += kFillChunk) {
    const int32_t n = cell.count - first < kFillChunk ? cell.count - first : kFillChunk;
    Vec* keys = first == 0 ? best : chunk_keys;
    for (int v = 0; v < kVectors; ++v) keys[v] = V::Splat(0x7FFF);
    for (int32_t i = 0; i < n; ++i) {
      const int entry_red = cell.red[first + i];
      const Vec blue_distance = V::Abs(V::Sub(blue, V::Splat(cell.blue[first + i])));
      const Vec entry_green = V::Splat(cell.green[first + i]);
      Vec green_blue[kPerRed];
      for (int q = 0; q < kPerRed; ++q) {
        green_blue[q] =
            V::template ShiftLeft<5>(V::Add(V::Abs(V::Sub(green[q], entry_green)), blue_distance));
      }
      for (int r = 0; r < 8; ++r) {
        const int red_distance = cell.red_lo + r - entry_red;
        const Vec red_key = V::Splat((red_distance < 0 ? -red_distance : red_distance) * 32 + i);
        for (int q = 0; q < kPerRed; ++q) {
          keys[kPerRed * r + q] = V::Min(keys[kPerRed * r + q], V::Add(green_blue[q], red_key));
        }
      }
    }
    if (first != 0) {
      const Vec chunk = V::Splat(first / kFillChunk);
      const Vec distance_bits = V::Splat(~(kFillChunk - 1));
      for (int v = 0; v < kVectors; ++v) {
        const Vec later = V::CmpGt(V::And(best[v], distance_bits), chunk_keys[v]);
        best[v] = V::Blend(best[v], chunk_keys[v], later);
        best_chunk[v] = V::Blend(best_chunk[v], chunk, later);
      }
    }
  }
  const Vec place_bits = V::Splat(kFillChunk - 1);
  for (int v = 0; v < kVectors; ++v) {
    V::Store(positions + V::kLanes * v,
             V::Add(V::template ShiftLeft<5>(best_chunk[v]), V::And(best[v], place_bits)));
  }
}

}  // namespace
}  // namespace kest
