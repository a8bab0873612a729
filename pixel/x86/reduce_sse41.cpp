// The reduction loops with SSE4.1, for CPUs without AVX2: 8 pixels a step
// for small palettes, and the shared grid search and carry chains over this
// file's primitives. Compiled with -msse4.1 for this file alone; everything
// but the entry points is internal to it.
#include "pixel/kernel_limits.h"
#include "pixel/reduce_reference.h"
#include "pixel/x86/sse41_primitives.h"
#include "pixel/x86/x86_kernels.h"
// The shared algorithms, over the primitives above.
#include "pixel/generic/carry_chains.h"
#include "pixel/generic/nearest_search.h"

namespace kest {
namespace {

// Nearest mode, up to kAcrossPixelsMax entries: 8 pixels a step, every entry
// tried; whole pixels written, byte 3 as it was loaded.
void NearestAcrossPixels(PaletteView palette, Pixel* pixels, int32_t count) {
  EntryVectors entries[kAcrossPixelsMax];
  uint32_t colors[kAcrossPixelsMax];
  for (int32_t j = 0; j < palette.count; ++j) {
    const PaletteEntry& e = palette.entries[j];
    entries[j] = EntryVectors{
        _mm_set1_epi16(static_cast<int16_t>(e.red * 64)), _mm_set1_epi16(static_cast<int16_t>(e.green * 64)),
        _mm_set1_epi16(static_cast<int16_t>(e.blue * 64)), _mm_set1_epi16(static_cast<int16_t>(j))};
    colors[j] = ColorOf(e);
  }
  int32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    __m128i* at = reinterpret_cast<__m128i*>(pixels + k);
    const __m128i first = _mm_loadu_si128(at);
    const __m128i second = _mm_loadu_si128(at + 1);
    const Channels scaled = ScaledChannels(first, second);
    __m128i keys = _mm_set1_epi16(-1);
    for (int32_t j = 0; j < palette.count; ++j) keys = _mm_min_epu16(keys, Key(scaled, entries[j]));
    alignas(16) uint16_t index[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_and_si128(keys, _mm_set1_epi16(63)));
    alignas(16) uint32_t own[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(own), first);
    _mm_store_si128(reinterpret_cast<__m128i*>(own + 4), second);
    for (int i = 0; i < 8; ++i) PutWholePixel(pixels + k + i, colors[index[i]], own[i]);
  }
  for (; k < count; ++k) {
    Pixel& p = pixels[k];
    PutEntry(&p, palette.entries[NearestEntry(palette, p.red, p.green, p.blue)]);
  }
}

}  // namespace

void NearestAcrossSse41(PaletteView palette, Pixel* pixels, int32_t count) {
  NearestAcrossPixels(palette, pixels, count);
}

void NearestGridSse41(CandidateGrid* grid, uint64_t* remembered, Pixel* pixels, int32_t count) {
  NearestGrid(grid, remembered, pixels, count);
}

void CarrySegmentsSse41(CandidateGrid* grid, uint32_t* saved, Pixel* pixels, int32_t count) {
  CarrySegments(grid, saved, pixels, count);
}

}  // namespace kest
