// The emboss tint in SSE4.1, four pixels a step, for CPUs without AVX2.
// Compiled with -msse4.1 for this file alone; the module calls it only when
// the CPU reports SSE4.1. Everything here is static or intrinsic, so no
// function compiled for SSE4.1 can stand in for a baseline one at link time.
#if !defined(__SSE4_1__) && !defined(_MSC_VER)
#error "emboss_sse41.cpp must be compiled with SSE4.1 enabled (-msse4.1)"
#endif

#include <smmintrin.h>

#include <cstring>

#include "pixel/divide_by_255.h"
#include "pixel/emboss_kernels.h"

namespace kest {
namespace {

constexpr int kStep = 4;  // pixels per 128-bit vector

struct Targets {
  __m128i first;   // C1 in every pixel lane, fourth byte 0
  __m128i second;  // C2 likewise
};

// Spreads byte 0 of each pixel's 32-bit lane into the 16-bit lanes of its
// blue, green and red, and 0 into its fourth channel's lane: a weight of 0
// there keeps the fourth byte as it was, with no separate blend.
__m128i SpreadWeight(__m128i weights, bool high_half) {
  const __m128i low = _mm_setr_epi8(0, -1, 0, -1, 0, -1, -1, -1, 4, -1, 4, -1, 4, -1, -1, -1);
  const __m128i high = _mm_setr_epi8(8, -1, 8, -1, 8, -1, -1, -1, 12, -1, 12, -1, 12, -1, -1, -1);
  return _mm_shuffle_epi8(weights, high_half ? high : low);
}

// (value * (255 - w) + target * w) / 255 in 16-bit lanes.
__m128i Blend(__m128i value, __m128i target, __m128i weight) {
  const __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(255), weight);
  const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(value, inverse), _mm_mullo_epi16(target, weight));
  const __m128i quotient = _mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<short>(kDivideBy255Multiplier)));
  return _mm_srli_epi16(quotient, kDivideBy255Shift);
}

// One step: both vectors are loaded before the store, so an image that is
// its own map is steered by its colours as they stood.
void TintStep(const Targets& targets, uint8_t* image, const uint8_t* map) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(map));
  const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(image));

  // Map red (byte 2) not 0: w = red toward C1. Otherwise w = 255 - green
  // toward C2, which is 0, a pixel left as it is, for green 255.
  const __m128i red = _mm_and_si128(_mm_srli_epi32(m, 16), _mm_set1_epi32(0xFF));
  const __m128i inverse_green =
      _mm_and_si128(_mm_srli_epi32(_mm_xor_si128(m, _mm_set1_epi32(0xFF00)), 8), _mm_set1_epi32(0xFF));
  const __m128i red_is_zero = _mm_cmpeq_epi32(red, zero);
  const __m128i weight = _mm_blendv_epi8(red, inverse_green, red_is_zero);
  const __m128i target = _mm_blendv_epi8(targets.first, targets.second, red_is_zero);

  const __m128i low =
      Blend(_mm_unpacklo_epi8(pixels, zero), _mm_unpacklo_epi8(target, zero), SpreadWeight(weight, false));
  const __m128i high =
      Blend(_mm_unpackhi_epi8(pixels, zero), _mm_unpackhi_epi8(target, zero), SpreadWeight(weight, true));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(image), _mm_packus_epi16(low, high));
}

}  // namespace

void EmbossTintSse41(ColorNumber first, ColorNumber second, Pixel* image, const Pixel* map, int32_t count) {
  const Targets targets{_mm_set1_epi32(static_cast<int>(first & 0xFFFFFFu)),
                        _mm_set1_epi32(static_cast<int>(second & 0xFFFFFFu))};
  auto* out = reinterpret_cast<uint8_t*>(image);
  const auto* in = reinterpret_cast<const uint8_t*>(map);
  const int32_t whole = count - count % kStep;
  for (int32_t k = 0; k < whole; k += kStep) TintStep(targets, out + 4 * k, in + 4 * k);

  // The last count % 4 pixels go through the same step in copies, so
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
