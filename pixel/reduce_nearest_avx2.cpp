// ReduceNearest with AVX2: up to 64 entries 16 pixels a step, every entry
// (or, from 48 entries on, only those that can be nearest to some colour of
// the box around the 16 pixels) tried; beyond, one pixel at a time through
// the candidate grid, from 512 entries on remembering the colours searched.
#include "pixel/reduce_vector.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cstdlib>

#include "pixel/avx2_blocks.h"
#include "pixel/reduce_kernels.h"

namespace kest {
namespace {

// From this many entries on, each 16 pixels try only the entries that can be
// nearest to some colour of the box around them.
constexpr int32_t kBoxPruningMin = 48;

// The least and the greatest of 16 lanes, in every lane.
__m256i LeastInLanes(__m256i values) {
  const __m128i half = _mm_min_epu16(_mm256_castsi256_si128(values), _mm256_extracti128_si256(values, 1));
  return _mm256_broadcastw_epi16(_mm_minpos_epu16(half));
}
__m256i GreatestInLanes(__m256i values) {
  const __m256i ones = _mm256_set1_epi16(-1);
  return _mm256_xor_si256(LeastInLanes(_mm256_xor_si256(values, ones)), ones);
}

// Bit j set for each entry j of `whole` (at most 64) that can be nearest to
// some colour of the box lo..hi (channels times 64, in every lane), by the
// rule of the grid cells. `padding` marks each block's padding slots.
uint64_t BoxCandidates(const CandidateList& whole, const __m256i* padding, const Channels& lo,
                       const Channels& hi) {
  const auto column = [](const int16_t* values) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
  };
  __m256i bound = _mm256_set1_epi16(-1);
  for (int32_t b = 0; b < whole.block_count; ++b) {
    const EntryBlock& block = whole.blocks[b];
    const __m256i farthest =
        _mm256_add_epi16(_mm256_add_epi16(FarthestInCell(column(block.red), lo.red, hi.red),
                                          FarthestInCell(column(block.green), lo.green, hi.green)),
                         FarthestInCell(column(block.blue), lo.blue, hi.blue));
    bound = _mm256_min_epu16(bound, _mm256_or_si256(farthest, padding[b]));
  }
  bound = LeastInLanes(bound);
  uint64_t candidates = 0;
  for (int32_t b = 0; b < whole.block_count; ++b) {
    const EntryBlock& block = whole.blocks[b];
    const __m256i nearest =
        _mm256_add_epi16(_mm256_add_epi16(NearestInCell(column(block.red), lo.red, hi.red),
                                          NearestInCell(column(block.green), lo.green, hi.green)),
                         NearestInCell(column(block.blue), lo.blue, hi.blue));
    const __m256i kept =
        _mm256_andnot_si256(padding[b], _mm256_cmpeq_epi16(_mm256_min_epu16(nearest, bound), nearest));
    // One mask byte per lane: packs gives slots 0-7 in bytes 0-7, 8-15 in 16-23.
    const uint32_t bytes =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(kept, _mm256_setzero_si256())));
    const uint64_t lanes = (bytes & 0xFFu) | (bytes >> 8 & 0xFF00u);
    candidates |= lanes << (16 * b);
  }
  return candidates;
}

// Nearest mode, palettes up to kAcrossPixelsMax: 16 pixels a step, every
// entry tried. The store writes whole pixels, byte 3 with the value it was
// loaded with; a scalar tail takes the last count % 16 pixels.
void NearestAcrossPixels(PaletteView palette, const CandidateList* whole, Pixel* pixels, int32_t count) {
  EntryVectors entries[kAcrossPixelsMax];
  BroadcastEntries(palette, entries);
  __m256i padding[kAcrossPixelsMax / EntryBlock::kSlots];
  for (int32_t b = 0; whole != nullptr && b < whole->block_count; ++b) {
    padding[b] = _mm256_cmpeq_epi16(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(whole->blocks[b].bias)), _mm256_set1_epi16(-1));
  }
  alignas(32) uint32_t colors[kAcrossPixelsMax] = {};
  for (int32_t j = 0; j < palette.count; ++j) colors[j] = ColorOf(palette.entries[j]);
  // Up to 16 entries the colours come from registers (a gather is slower).
  const __m256i low_colors = _mm256_load_si256(reinterpret_cast<const __m256i*>(colors));
  const __m256i high_colors = _mm256_load_si256(reinterpret_cast<const __m256i*>(colors + 8));
  const __m256i seven = _mm256_set1_epi32(7);
  const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i index_bits = _mm256_set1_epi16(63);
  const __m256i zero = _mm256_setzero_si256();
  const int32_t entry_count = palette.count;
  const auto colors_of = [&](__m256i index) {
    if (entry_count <= 8) return _mm256_permutevar8x32_epi32(low_colors, index);
    if (entry_count <= 16) {
      return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(low_colors, index),
                                _mm256_permutevar8x32_epi32(high_colors, index),
                                _mm256_cmpgt_epi32(index, seven));
    }
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(colors), index, 4);
  };
  int32_t k = 0;
  for (; k + 16 <= count; k += 16) {
    __m256i* at = reinterpret_cast<__m256i*>(pixels + k);
    const __m256i first = _mm256_loadu_si256(at);
    const __m256i second = _mm256_loadu_si256(at + 1);
    const Channels scaled = Scale(SplitPixels(first, second));
    __m256i keys;
    if (whole != nullptr) {
      // Only the entries that can be nearest to some colour of the box
      // around these 16 pixels.
      const Channels lo{LeastInLanes(scaled.red), LeastInLanes(scaled.green), LeastInLanes(scaled.blue)};
      const Channels hi{GreatestInLanes(scaled.red), GreatestInLanes(scaled.green),
                        GreatestInLanes(scaled.blue)};
      uint64_t candidates = BoxCandidates(*whole, padding, lo, hi);
      keys = _mm256_set1_epi16(-1);
      while (candidates != 0) {
        const EntryVectors& e = entries[__builtin_ctzll(candidates)];
        candidates &= candidates - 1;
        keys = _mm256_min_epu16(keys, Key(scaled, e.red, e.green, e.blue, e.index));
      }
    } else {
      keys = NearestKeys(scaled, entries, palette.count);
    }
    const __m256i index = _mm256_and_si256(keys, index_bits);
    const __m256i first_out = colors_of(_mm256_unpacklo_epi16(index, zero));
    const __m256i second_out = colors_of(_mm256_unpackhi_epi16(index, zero));
    _mm256_storeu_si256(at, _mm256_or_si256(first_out, _mm256_and_si256(first, fourth)));
    _mm256_storeu_si256(at + 1, _mm256_or_si256(second_out, _mm256_and_si256(second, fourth)));
  }
  for (; k < count; ++k) {
    Pixel& p = pixels[k];
    PutEntry(&p, palette.entries[NearestEntry(palette, p.red, p.green, p.blue)]);
  }
}

// From this many entries on, the nearest mode remembers the colours it has
// searched: the cells' lists grow with the palette, and a photo repeats
// colours far more often than in runs. Below, a lookup costs about what it
// saves (on the bundled photo: no gain at 256 entries, a tenth at 512, a
// fifth at 1024).
constexpr int32_t kRememberMin = 512;

// Remembered colours: direct-mapped, 2^16 slots of 8 bytes (512 KiB), each
// holding a 24-bit colour in its high half and its nearest entry's colour in
// the low half. All ones matches no colour.
constexpr int kRememberBits = 16;
constexpr size_t kRememberSlots = size_t{1} << kRememberBits;

inline size_t RememberSlot(uint32_t color) { return (color * 2654435761u) >> (32 - kRememberBits); }

// Nearest mode, larger palettes: one pixel at a time through the grid; a run
// of equal colours is searched once.
void NearestThroughGrid(CandidateGrid* grid, Pixel* pixels, int32_t count) {
  uint32_t last_color = 0xFFFFFFFFu;  // no 24-bit colour
  PaletteEntry chosen{};
  for (int32_t k = count - 1; k >= 0; --k) {
    const uint32_t color = LoadPixel(pixels + k) & 0xFFFFFFu;
    if (color != last_color) {
      last_color = color;
      chosen = grid->palette
                   .entries[FindInGrid(grid, static_cast<int>(color >> 16),
                                       static_cast<int>(color >> 8 & 0xFF), static_cast<int>(color & 0xFF))];
    }
    PutEntry(pixels + k, chosen);
  }
}

// NearestThroughGrid, a colour met before looked up in `remembered`
// (kRememberSlots slots) instead of searched again. A loop of its own: the
// plain one, without the lookup, is faster for smaller palettes.
void NearestRemembering(CandidateGrid* grid, uint64_t* remembered, Pixel* pixels, int32_t count) {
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
        chosen = ColorOf(grid->palette.entries[FindInGrid(grid, static_cast<int>(color >> 16),
                                                          static_cast<int>(color >> 8 & 0xFF),
                                                          static_cast<int>(color & 0xFF))]);
        slot = static_cast<uint64_t>(color) << 32 | chosen;
      }
    }
    Pixel& p = pixels[k];
    p.blue = static_cast<uint8_t>(chosen);
    p.green = static_cast<uint8_t>(chosen >> 8);
    p.red = static_cast<uint8_t>(chosen >> 16);
  }
}

}  // namespace

void ReduceNearestAvx2(PaletteView palette, PixelImage image) {
  const int32_t count = PixelCount(image.width, image.height);
  if (count <= 0) return;
  if (palette.count <= kAcrossPixelsMax) {
    CandidateGrid entries;
    if (palette.count >= kBoxPruningMin && CreateCandidateGrid(palette, false, &entries)) {
      NearestAcrossPixels(palette, &entries.whole, image.pixels, count);
      DestroyCandidateGrid(&entries);
    } else {
      NearestAcrossPixels(palette, nullptr, image.pixels, count);
    }
    return;
  }
  CandidateGrid grid;
  if (palette.count > kMaxVectorPalette || !CreateCandidateGrid(palette, true, &grid)) {
    ReduceNearest(palette, image);
    return;
  }
  // Without the memory for remembered colours, every run is searched.
  uint64_t* remembered = nullptr;
  if (palette.count >= kRememberMin) {
    remembered = static_cast<uint64_t*>(std::malloc(sizeof(uint64_t) * kRememberSlots));
  }
  if (remembered != nullptr) {
    std::memset(remembered, 0xFF, sizeof(uint64_t) * kRememberSlots);
    NearestRemembering(&grid, remembered, image.pixels, count);
  } else {
    NearestThroughGrid(&grid, image.pixels, count);
  }
  std::free(remembered);
  DestroyCandidateGrid(&grid);
}

}  // namespace kest

#endif
