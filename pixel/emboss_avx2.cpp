// The emboss tint in AVX2, eight pixels a step. Compiled with -mavx2 for
// this file alone; the module calls it only when the CPU reports AVX2.
// Everything here is static or intrinsic, so no function compiled for AVX2
// can stand in for a baseline one at link time.
#if !defined(__AVX2__)
#error "emboss_avx2.cpp must be compiled with AVX2 enabled (-mavx2)"
#endif

#include <immintrin.h>

#include <cstring>

#include "pixel/divide_by_255.h"
#include "pixel/emboss_kernels.h"

namespace kest {
namespace {

constexpr int kStep = 8;  // pixels per 256-bit vector

struct Targets {
  __m256i first;   // C1 in every pixel lane, fourth byte 0
  __m256i second;  // C2 likewise
};

// Spreads byte 0 of each pixel's 32-bit lane into the 16-bit lanes of its
// blue, green and red, and 0 into its fourth channel's lane: a weight of 0
// there keeps the fourth byte as it was, with no separate blend.
__m256i SpreadWeight(__m256i weights, bool high_half) {
  const __m256i low = _mm256_setr_epi8(0, -1, 0, -1, 0, -1, -1, -1, 4, -1, 4, -1, 4, -1, -1, -1,  //
                                       0, -1, 0, -1, 0, -1, -1, -1, 4, -1, 4, -1, 4, -1, -1, -1);
  const __m256i high = _mm256_setr_epi8(8, -1, 8, -1, 8, -1, -1, -1, 12, -1, 12, -1, 12, -1, -1, -1,  //
                                        8, -1, 8, -1, 8, -1, -1, -1, 12, -1, 12, -1, 12, -1, -1, -1);
  return _mm256_shuffle_epi8(weights, high_half ? high : low);
}

// (value * (255 - w) + target * w) / 255 in 16-bit lanes.
__m256i Blend(__m256i value, __m256i target, __m256i weight) {
  const __m256i inverse = _mm256_sub_epi16(_mm256_set1_epi16(255), weight);
  const __m256i sum =
      _mm256_add_epi16(_mm256_mullo_epi16(value, inverse), _mm256_mullo_epi16(target, weight));
  const __m256i quotient =
      _mm256_mulhi_epu16(sum, _mm256_set1_epi16(static_cast<short>(kDivideBy255Multiplier)));
  return _mm256_srli_epi16(quotient, kDivideBy255Shift);
}

// One step: both vectors are loaded before the store, so an image that is
// its own map is steered by its colours as they stood.
void TintStep(const Targets& targets, uint8_t* image, const uint8_t* map) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(map));
  const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(image));

  // Map red (byte 2) not 0: w = red toward C1. Otherwise w = 255 - green
  // toward C2, which is 0, a pixel left as it is, for green 255.
  const __m256i red = _mm256_and_si256(_mm256_srli_epi32(m, 16), _mm256_set1_epi32(0xFF));
  const __m256i inverse_green = _mm256_and_si256(
      _mm256_srli_epi32(_mm256_xor_si256(m, _mm256_set1_epi32(0xFF00)), 8), _mm256_set1_epi32(0xFF));
  const __m256i red_is_zero = _mm256_cmpeq_epi32(red, zero);
  const __m256i weight = _mm256_blendv_epi8(red, inverse_green, red_is_zero);
  const __m256i target = _mm256_blendv_epi8(targets.first, targets.second, red_is_zero);

  const __m256i low = Blend(_mm256_unpacklo_epi8(pixels, zero), _mm256_unpacklo_epi8(target, zero),
                            SpreadWeight(weight, false));
  const __m256i high = Blend(_mm256_unpackhi_epi8(pixels, zero), _mm256_unpackhi_epi8(target, zero),
                             SpreadWeight(weight, true));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(image), _mm256_packus_epi16(low, high));
}

}  // namespace

void EmbossTintAvx2(ColorNumber first, ColorNumber second, Pixel* image, const Pixel* map, int32_t count) {
  const Targets targets{_mm256_set1_epi32(static_cast<int>(first & 0xFFFFFFu)),
                        _mm256_set1_epi32(static_cast<int>(second & 0xFFFFFFu))};
  auto* out = reinterpret_cast<uint8_t*>(image);
  const auto* in = reinterpret_cast<const uint8_t*>(map);
  const int32_t whole = count - count % kStep;
  for (int32_t k = 0; k < whole; k += kStep) TintStep(targets, out + 4 * k, in + 4 * k);

  // The last count % 8 pixels go through the same step in copies, so
  // nothing is read or written beyond either buffer.
  const int32_t rest = count - whole;
  if (rest == 0) return;
  uint8_t image_tail[4 * kStep] = {};
  uint8_t map_tail[4 * kStep] = {};
  std::memcpy(image_tail, out + 4 * whole, 4 * static_cast<size_t>(rest));
  std::memcpy(map_tail, in + 4 * whole, 4 * static_cast<size_t>(rest));
  TintStep(targets, image_tail, map_tail);
  std::memcpy(out + 4 * whole, image_tail, 4 * static_cast<size_t>(rest));
}

}  // namespace kest
