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
// distance is separable, so each candidate's green plus blue is worked out
// once for the 64 colours of a slice and each red slice adds a broadcast.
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

// A chunk is taken a few red slices at a time (8 vectors of keys), their
// keys held in registers over all the chunk's candidates, whose green-blue
// keys and red keys are worked out once before; a cell of one chunk
// (nearly all) stores its positions straight from those registers. Kept for the whole block
// across candidates, the keys did not fit the registers, and loading and
// storing them for each candidate was most of the fill's instructions
// (the detailed photo at 1080p, 256 entries: 8.2 million a call, now 4.7).
//
// `OneChunk(v, places)` takes the places of vectors v .. v + 7 (a pass's
// 8, keys masked to their places) of a cell of one chunk; a cell of more
// is stored as positions.
template <typename V, typename OneChunk>
void FillAnswersInto(const AnswerCell& cell, uint16_t* positions, OneChunk one_chunk_places) {
  using Vec = typename V::Vec;
  constexpr int kVectors = 512 / V::kLanes;
  constexpr int kPerRed = 64 / V::kLanes;
  constexpr int kGreensPerVector = V::kLanes / 8;
  constexpr int kSlices = 8 / kPerRed;
  static_assert(V::kLanes >= 8, "a vector holds the red keys of the 8 slices");
  const Vec lane = V::LaneIndex();
  const Vec blue = V::Add(V::Splat(cell.blue_lo), V::And(lane, V::Splat(7)));
  const Vec red = V::Add(V::Splat(cell.red_lo), lane);
  Vec green[kPerRed];
  for (int q = 0; q < kPerRed; ++q) {
    green[q] = V::Add(V::Splat(cell.green_lo + kGreensPerVector * q), V::template ShiftRight<3>(lane));
  }
  Vec best[kVectors];
  Vec best_chunk[kVectors];
  // The chunk's candidates: green plus blue for the colours of a red slice,
  // shifted into the key's distance bits; the red slices' keys, slice r at
  // lane r.
  Vec green_blue[kFillChunk][kPerRed];
  alignas(32) uint16_t red_keys[kFillChunk][V::kLanes];
  // Nearly every cell has one chunk: its keys give the positions at once.
  const bool one_chunk = cell.count <= kFillChunk;
  const Vec place_bits = V::Splat(kFillChunk - 1);
  if (!one_chunk) {
    for (int v = 0; v < kVectors; ++v) best_chunk[v] = V::Splat(0);
  }
  for (int32_t first = 0; first < cell.count; first += kFillChunk) {
    const int32_t n = cell.count - first < kFillChunk ? cell.count - first : kFillChunk;
    for (int32_t i = 0; i < n; ++i) {
      const Vec blue_distance = V::Abs(V::Sub(blue, V::Splat(cell.blue[first + i])));
      const Vec entry_green = V::Splat(cell.green[first + i]);
#pragma GCC unroll 8
      for (int q = 0; q < kPerRed; ++q) {
        green_blue[i][q] =
            V::template ShiftLeft<5>(V::Add(V::Abs(V::Sub(green[q], entry_green)), blue_distance));
      }
      V::Store(
          red_keys[i],
          V::Add(V::template ShiftLeft<5>(V::Abs(V::Sub(red, V::Splat(cell.red[first + i])))), V::Splat(i)));
    }
    const Vec chunk = V::Splat(first / kFillChunk);
    const Vec distance_bits = V::Splat(~(kFillChunk - 1));
    // kSlices red slices a pass over the candidates, 8 vectors of keys in
    // registers: each candidate's green-blue vectors loaded once for all
    // of them (one slice a pass loaded them 8 times).
#pragma GCC unroll 8
    for (int r0 = 0; r0 < 8; r0 += kSlices) {
      // The first candidate's keys to start from (a chunk has one at least):
      // from a constant, GCC copied each key to another register after
      // every minimum (a quarter of the loop's instructions).
      Vec keys[kSlices][kPerRed];
#pragma GCC unroll 8
      for (int r = 0; r < kSlices; ++r) {
        const Vec red_key = V::Splat(red_keys[0][r0 + r]);
#pragma GCC unroll 8
        for (int q = 0; q < kPerRed; ++q) keys[r][q] = V::Add(green_blue[0][q], red_key);
      }
      for (int32_t i = 1; i < n; ++i) {
        Vec candidate[kPerRed];
#pragma GCC unroll 8
        for (int q = 0; q < kPerRed; ++q) candidate[q] = green_blue[i][q];
#pragma GCC unroll 8
        for (int r = 0; r < kSlices; ++r) {
          const Vec red_key = V::Splat(red_keys[i][r0 + r]);
#pragma GCC unroll 8
          for (int q = 0; q < kPerRed; ++q) keys[r][q] = V::Min(keys[r][q], V::Add(candidate[q], red_key));
        }
      }
      if (one_chunk) {
        Vec places[8];
#pragma GCC unroll 8
        for (int r = 0; r < kSlices; ++r) {
#pragma GCC unroll 8
          for (int q = 0; q < kPerRed; ++q) places[kPerRed * r + q] = V::And(keys[r][q], place_bits);
        }
        one_chunk_places(kPerRed * r0, places);
        continue;
      }
#pragma GCC unroll 8
      for (int r = 0; r < kSlices; ++r) {
#pragma GCC unroll 8
        for (int q = 0; q < kPerRed; ++q) {
          const int v = kPerRed * (r0 + r) + q;
          if (first == 0) {
            best[v] = keys[r][q];
          } else {
            const Vec later = V::CmpGt(V::And(best[v], distance_bits), keys[r][q]);
            best[v] = V::Blend(best[v], keys[r][q], later);
            best_chunk[v] = V::Blend(best_chunk[v], chunk, later);
          }
        }
      }
    }
  }
  if (one_chunk) return;
  for (int v = 0; v < kVectors; ++v) {
    V::Store(positions + V::kLanes * v,
             V::Add(V::template ShiftLeft<5>(best_chunk[v]), V::And(best[v], place_bits)));
  }
}

template <typename V>
void FillAnswersWith(const AnswerCell& cell, uint16_t* positions) {
  FillAnswersInto<V>(
      cell, positions, [&](int v, const typename V::Vec* places) __attribute__((always_inline)) {
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) V::Store(positions + V::kLanes * (v + k), places[k]);
      });
}

// The fill of AnswerFillBytes (a cell of at most kSmallCell candidates, so
// one chunk): each pass's places narrowed to bytes and mapped through the
// table in registers, the byte block written without the positions
// between (storing them and loading them again to pack was a tenth of the
// cells' instructions on the detailed photo at 720p).
template <typename V>
void FillAnswerBytesWith(const AnswerCell& cell, const uint8_t* table, uint8_t* bytes) {
  const typename V::Vec ranks = V::TableOf(table);
  FillAnswersInto<V>(
      cell, nullptr, [&](int v, const typename V::Vec* places) __attribute__((always_inline)) {
#pragma GCC unroll 4
        for (int k = 0; k < 8; k += 2)
          V::StoreRanks(bytes + V::kLanes * (v + k), places[k], places[k + 1], ranks);
      });
}

}  // namespace
}  // namespace kest
