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
  __m256i first;             // C1 in every pixel lane, each byte less 128 (see Blend)
  __m256i first_xor_second;  // C1 ^ C2, which turns one into the other
};

// From byte 0 of each pixel's 32-bit lane, the weight w, the byte pairs
// (255 - w, w) for its blue, green and red and (255, 0) for its fourth
// channel, in the order unpacklo (or unpackhi) puts the pixel's channels.
__m256i WeightPairs(__m256i weights, bool high_half) {
  const __m256i low = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, -1, -1, 4, 4, 4, 4, 4, 4, -1, -1,  //
                                       0, 0, 0, 0, 0, 0, -1, -1, 4, 4, 4, 4, 4, 4, -1, -1);
  const __m256i high = _mm256_setr_epi8(8, 8, 8, 8, 8, 8, -1, -1, 12, 12, 12, 12, 12, 12, -1, -1,  //
                                        8, 8, 8, 8, 8, 8, -1, -1, 12, 12, 12, 12, 12, 12, -1, -1);
  return _mm256_xor_si256(_mm256_shuffle_epi8(weights, high_half ? high : low), _mm256_set1_epi16(0x00FF));
}

// pairs x (value - 128, target - 128) summed per 16-bit lane is the blend sum
// less 128 * 255; it stays within -32640..32385, so the signed saturation
// of pmaddubsw never acts. Adding 128 * 255 back as unsigned and dividing by
// 255 gives the channel.
__m256i Blend(__m256i pairs, __m256i values) {
  const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(pairs, values), _mm256_set1_epi16(128 * 255));
  const __m256i quotient =
      _mm256_mulhi_epu16(sum, _mm256_set1_epi16(static_cast<short>(kDivideBy255Multiplier)));
  return _mm256_srli_epi16(quotient, kDivideBy255Shift);
}

// One step: both vectors are loaded before the store, so an image that is
// its own map is steered by its colours as they stood.
void TintStep(const Targets& targets, uint8_t* image, const uint8_t* map) {
  const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(map));
  const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(image));

  // Map red (byte 2) not 0: w = red toward C1. Otherwise w = 255 - green
  // toward C2, which is 0, a pixel left as it is, for green 255. Only byte 0
  // of `weight` counts; where red is 0 that byte of the shifted map is 0, so
  // OR selects. Masks rather than blends: they spread over more ports.
  const __m256i red_is_zero =
      _mm256_cmpeq_epi32(_mm256_and_si256(m, _mm256_set1_epi32(0xFF0000)), _mm256_setzero_si256());
  const __m256i inverse_green = _mm256_srli_epi32(_mm256_xor_si256(m, _mm256_set1_epi32(0xFF00)), 8);
  const __m256i weight =
      _mm256_or_si256(_mm256_srli_epi32(m, 16), _mm256_and_si256(red_is_zero, inverse_green));
  const __m256i target =
      _mm256_xor_si256(targets.first, _mm256_and_si256(red_is_zero, targets.first_xor_second));
  const __m256i values = _mm256_xor_si256(pixels, _mm256_set1_epi8(static_cast<char>(0x80)));

  const __m256i low = Blend(WeightPairs(weight, false), _mm256_unpacklo_epi8(values, target));
  const __m256i high = Blend(WeightPairs(weight, true), _mm256_unpackhi_epi8(values, target));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(image), _mm256_packus_epi16(low, high));
}

}  // namespace

void EmbossTintAvx2(ColorNumber first, ColorNumber second, Pixel* image, const Pixel* map, int32_t count) {
  const Targets targets{_mm256_set1_epi32(static_cast<int>((first & 0xFFFFFFu) ^ 0x808080u)),
                        _mm256_set1_epi32(static_cast<int>((first ^ second) & 0xFFFFFFu))};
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
