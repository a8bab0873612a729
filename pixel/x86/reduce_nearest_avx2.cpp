// The nearest mode with AVX2: up to 64 entries 16 pixels a step, every
// entry tried; beyond, the shared grid search over this file's primitives.
// Compiled with -mavx2 for this file alone.
#include "pixel/reduce_reference.h"
#include "pixel/x86/avx2_primitives.h"
#include "pixel/x86/x86_kernels.h"
// The shared algorithms, over the primitives above.
#include "pixel/generic/nearest_search.h"

namespace kest {
namespace {

// Nearest mode, palettes up to kAcrossPixelsMax: 16 pixels a step, every
// entry tried, or none where all 16 equal the last step's last pixel. The
// store writes whole pixels, byte 3 with the value it was loaded with; a
// scalar tail takes the last count % 16 pixels.
void NearestAcrossPixels(PaletteView palette, Pixel* pixels, int32_t count) {
  EntryVectors entries[kAcrossPixelsMax];
  BroadcastEntries(palette, entries);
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
  // The last step's last pixel (its colour bits; all ones before the first
  // step, which no colour matches) and its answer: a step of 16 pixels that
  // all equal it (runs in flat art and interfaces) takes that answer.
  const __m256i colour_bits = _mm256_set1_epi32(0x00FFFFFF);
  __m256i last_in = _mm256_set1_epi32(-1);
  __m256i last_out = zero;
  int32_t k = 0;
  for (; k + 16 <= count; k += 16) {
    __m256i* at = reinterpret_cast<__m256i*>(pixels + k);
    const __m256i first = _mm256_loadu_si256(at);
    const __m256i second = _mm256_loadu_si256(at + 1);
    const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_and_si256(first, colour_bits), last_in),
                                          _mm256_cmpeq_epi32(_mm256_and_si256(second, colour_bits), last_in));
    if (_mm256_movemask_epi8(same) == -1) {
      _mm256_storeu_si256(at, _mm256_or_si256(last_out, _mm256_and_si256(first, fourth)));
      _mm256_storeu_si256(at + 1, _mm256_or_si256(last_out, _mm256_and_si256(second, fourth)));
      continue;
    }
    const Channels scaled = Scale(SplitPixels(first, second));
    const __m256i keys = NearestKeys(scaled, entries, palette.count);
    const __m256i index = _mm256_and_si256(keys, index_bits);
    const __m256i first_out = colors_of(_mm256_unpacklo_epi16(index, zero));
    const __m256i second_out = colors_of(_mm256_unpackhi_epi16(index, zero));
    _mm256_storeu_si256(at, _mm256_or_si256(first_out, _mm256_and_si256(first, fourth)));
    _mm256_storeu_si256(at + 1, _mm256_or_si256(second_out, _mm256_and_si256(second, fourth)));
    const __m256i last_lane = _mm256_set1_epi32(7);
    last_in = _mm256_permutevar8x32_epi32(_mm256_and_si256(second, colour_bits), last_lane);
    last_out = _mm256_permutevar8x32_epi32(second_out, last_lane);
  }
  for (; k < count; ++k) {
    Pixel& p = pixels[k];
    PutEntry(&p, palette.entries[NearestEntry(palette, p.red, p.green, p.blue)]);
  }
}

}  // namespace

void NearestAcrossAvx2(PaletteView palette, Pixel* pixels, int32_t count) {
  NearestAcrossPixels(palette, pixels, count);
}

void NearestGridAvx2(CandidateGrid* grid, uint64_t* remembered, Pixel* pixels, int32_t count) {
  NearestGrid(grid, remembered, pixels, count);
}

}  // namespace kest
