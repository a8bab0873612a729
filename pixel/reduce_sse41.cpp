// ReduceNearest and ReduceCarry with SSE4.1, for CPUs without AVX2.
// Compiled with -msse4.1 on this file alone; everything here is internal to
// it. The same designs as the AVX2 file at half the width: 8 pixels a step
// for small palettes, the candidate grid and phminposuw for one colour.
#include "pixel/reduce_vector.h"

#if defined(__x86_64__) || defined(__i386__)

#include <smmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pixel/candidate_grid.h"
#include "pixel/carry_chains.h"
#include "pixel/reduce_kernels.h"

namespace kest {
namespace {

// Up to this many entries, every entry is tried for 8 pixels at a time; the
// key (distance times 64 plus entry index) leaves 6 bits for the index.
constexpr int32_t kAcrossPixelsMax = 64;
// From this many entries on, the carry mode searches the grid's candidates.
constexpr int32_t kCarryGridMin = 100;
// Up to this many entries the plain carry loop is faster: its search is
// short, and side-by-side chains of tiny palettes take long to agree.
constexpr int32_t kCarryReferenceMax = 4;

struct EntryVectors {
  __m128i red;
  __m128i green;
  __m128i blue;
  __m128i index;
};

struct Channels {
  __m128i red;
  __m128i green;
  __m128i blue;
};

// Whole pixel: the entry's colour with byte 3 as it was.
void WriteColor(Pixel* pixel, uint32_t color, uint32_t own) {
  const uint32_t out = color | (own & 0xFF000000u);
  std::memcpy(pixel, &out, sizeof out);
}

// Channels of 8 pixels in 16-bit lanes, times 64.
Channels ScaledChannels(__m128i first, __m128i second) {
  const __m128i low = _mm_set1_epi32(0xFF);
  const auto channel = [&](int shift) {
    return _mm_slli_epi16(_mm_packus_epi32(_mm_and_si128(_mm_srli_epi32(first, shift), low),
                                           _mm_and_si128(_mm_srli_epi32(second, shift), low)),
                          6);
  };
  return Channels{channel(16), channel(8), channel(0)};
}

// |a - b| summed over channels, times 64, plus `bias`; at most 49023, right
// as an unsigned 16-bit sum.
__m128i Key(const Channels& c, __m128i red, __m128i green, __m128i blue, __m128i bias) {
  const __m128i r = _mm_abs_epi16(_mm_sub_epi16(c.red, red));
  const __m128i g = _mm_abs_epi16(_mm_sub_epi16(c.green, green));
  const __m128i b = _mm_abs_epi16(_mm_sub_epi16(c.blue, blue));
  return _mm_add_epi16(_mm_add_epi16(r, g), _mm_add_epi16(b, bias));
}

__m128i Column(const int16_t* values) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values)); }
__m128i Column(const uint16_t* values) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values)); }

// Keys of 8 slots of a block, from `first` on, for the query colour.
__attribute__((always_inline)) inline __m128i HalfBlockKeys(const EntryBlock& block, int first,
                                                            const Channels& query) {
  const __m128i r = _mm_abs_epi16(_mm_sub_epi16(query.red, Column(block.red + first)));
  const __m128i g = _mm_abs_epi16(_mm_sub_epi16(query.green, Column(block.green + first)));
  const __m128i b = _mm_abs_epi16(_mm_sub_epi16(query.blue, Column(block.blue + first)));
  return _mm_adds_epu16(_mm_add_epi16(_mm_add_epi16(r, g), b), Column(block.bias + first));
}

// The position, among the `length` entries at `blocks`, of the one nearest to
// the query colour (channels times 64 in every lane); the first of equally
// near ones.
__attribute__((always_inline)) inline int32_t SearchSlot(const EntryBlock* blocks, uint32_t length,
                                                         const Channels& query) {
  const int32_t block_count = static_cast<int32_t>((length + EntryBlock::kSlots - 1) / EntryBlock::kSlots);
  uint32_t best_key = 0xFFFFFFFFu;
  int32_t best_slot = 0;
  for (int32_t chunk = 0; chunk < block_count; chunk += 4) {
    __m128i least = _mm_set1_epi16(-1);
    const int32_t end = std::min(chunk + 4, block_count);
    for (int32_t b = chunk; b < end; ++b) {
      least = _mm_min_epu16(
          least, _mm_min_epu16(HalfBlockKeys(blocks[b], 0, query), HalfBlockKeys(blocks[b], 8, query)));
    }
    const uint32_t key = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(least))) & 0xFFFFu;
    // Chunks come in index order: a later one wins only when strictly nearer.
    if ((key >> 6) < (best_key >> 6)) {
      best_key = key;
      best_slot = chunk * EntryBlock::kSlots + static_cast<int32_t>(key & 63);
    }
  }
  return best_slot;
}

__attribute__((always_inline)) inline Channels Query(int red, int green, int blue) {
  return Channels{_mm_set1_epi16(static_cast<int16_t>(red * 64)),
                  _mm_set1_epi16(static_cast<int16_t>(green * 64)),
                  _mm_set1_epi16(static_cast<int16_t>(blue * 64))};
}

__attribute__((always_inline)) inline int32_t FindInGrid(CandidateGrid* grid, int red, int green, int blue) {
  const int32_t cell = CellOf(red, green, blue);
  GridCell found = grid->cells[cell];
  if (__builtin_expect(found.length == 0, 0)) {
    BuildGridCell(grid, cell);
    found = grid->cells[cell];
  }
  const EntryBlock* blocks = grid->pool + found.first_block;
  if (found.length == 1) return blocks[0].index[0];
  const int32_t slot = SearchSlot(blocks, found.length, Query(red, green, blue));
  return blocks[slot / EntryBlock::kSlots].index[slot % EntryBlock::kSlots];
}

// Nearest mode, palettes up to kAcrossPixelsMax: 8 pixels a step, every
// entry tried; whole pixels written, byte 3 as it was loaded.
void NearestAcrossPixels(PaletteView palette, Pixel* pixels, int32_t count) {
  EntryVectors entries[kAcrossPixelsMax];
  for (int32_t j = 0; j < palette.count; ++j) {
    const PaletteEntry& e = palette.entries[j];
    entries[j] = EntryVectors{
        _mm_set1_epi16(static_cast<int16_t>(e.red * 64)), _mm_set1_epi16(static_cast<int16_t>(e.green * 64)),
        _mm_set1_epi16(static_cast<int16_t>(e.blue * 64)), _mm_set1_epi16(static_cast<int16_t>(j))};
  }
  uint32_t colors[kAcrossPixelsMax];
  for (int32_t j = 0; j < palette.count; ++j) colors[j] = ColorOf(palette.entries[j]);
  int32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    __m128i* at = reinterpret_cast<__m128i*>(pixels + k);
    const __m128i first = _mm_loadu_si128(at);
    const __m128i second = _mm_loadu_si128(at + 1);
    const Channels scaled = ScaledChannels(first, second);
    __m128i keys = _mm_set1_epi16(-1);
    for (int32_t j = 0; j < palette.count; ++j) {
      const EntryVectors& e = entries[j];
      keys = _mm_min_epu16(keys, Key(scaled, e.red, e.green, e.blue, e.index));
    }
    alignas(16) uint16_t index[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_and_si128(keys, _mm_set1_epi16(63)));
    alignas(16) uint32_t own[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(own), first);
    _mm_store_si128(reinterpret_cast<__m128i*>(own + 4), second);
    for (int i = 0; i < 8; ++i) WriteColor(pixels + k + i, colors[index[i]], own[i]);
  }
  for (; k < count; ++k) {
    Pixel& p = pixels[k];
    PutEntry(&p, palette.entries[NearestEntry(palette, p.red, p.green, p.blue)]);
  }
}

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

}  // namespace

void ReduceNearestSse41(PaletteView palette, PixelImage image) {
  const int32_t count = PixelCount(image.width, image.height);
  if (count <= 0) return;
  if (palette.count <= kAcrossPixelsMax) {
    NearestAcrossPixels(palette, image.pixels, count);
    return;
  }
  CandidateGrid grid;
  if (palette.count > kMaxVectorPalette || !CreateCandidateGrid(palette, true, &grid)) {
    ReduceNearest(palette, image);
    return;
  }
  NearestThroughGrid(&grid, image.pixels, count);
  DestroyCandidateGrid(&grid);
}

void ReduceCarrySse41(PaletteView palette, PixelImage image) {
  const int32_t count = PixelCount(image.width, image.height);
  if (count <= 0) return;
  if (palette.count <= kCarryReferenceMax) {
    ReduceCarry(palette, image);
    return;
  }
  const bool use_cells = palette.count >= kCarryGridMin;
  CandidateGrid grid;
  if (palette.count > kMaxVectorPalette || !CreateCandidateGrid(palette, use_cells, &grid)) {
    ReduceCarry(palette, image);
    return;
  }
  uint32_t* saved = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * kChains * kSegment));
  if (saved == nullptr) {
    DestroyCandidateGrid(&grid);
    ReduceCarry(palette, image);
    return;
  }
  if (use_cells) {
    CarryInSegments(
        palette, [&](int red, int green, int blue) { return FindInGrid(&grid, red, green, blue); }, saved,
        image.pixels, count);
  } else {
    const CandidateList whole = grid.whole;
    // In the whole-palette list an entry's position is its index.
    CarryInSegments(
        palette,
        [&](int red, int green, int blue) {
          return SearchSlot(whole.blocks, static_cast<uint32_t>(whole.length), Query(red, green, blue));
        },
        saved, image.pixels, count);
  }
  std::free(saved);
  DestroyCandidateGrid(&grid);
}

}  // namespace kest

#endif
