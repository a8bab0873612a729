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
  __m256i first;   // C1 in every pixel lane, each byte less 128 (see Blend)
  __m256i second;  // C2 likewise
};

// Spreads bytes 0 and 1 of each pixel's 32-bit lane, the weight pair
// (255 - w, w), over its blue, green and red, in the order unpacklo (or
// unpackhi) puts the pixel's channels. The fourth channel gets (0, 0) and is
// put back from the image afterwards.
__m256i SpreadPairs(__m256i pairs, bool high_half) {
  const __m256i low = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, -1, -1, 4, 5, 4, 5, 4, 5, -1, -1,  //
                                       0, 1, 0, 1, 0, 1, -1, -1, 4, 5, 4, 5, 4, 5, -1, -1);
  const __m256i high = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, -1, -1, 12, 13, 12, 13, 12, 13, -1, -1,  //
                                        8, 9, 8, 9, 8, 9, -1, -1, 12, 13, 12, 13, 12, 13, -1, -1);
  return _mm256_shuffle_epi8(pairs, high_half ? high : low);
}

// pairs x (value - 128, target - 128), summed per 16-bit lane, is the blend
// sum less 128 * 255; it stays within -32640..32385, so the signed
// saturation of pmaddubsw never acts. Adding 128 * 255 back, as unsigned,
// with the divider's addend, then the divider's multiply gives the channel.
__m256i Blend(__m256i pairs, __m256i values) {
  const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(pairs, values),
                                       _mm256_set1_epi16(static_cast<short>(128 * 255 + kDivideBy255Addend)));
  return _mm256_mulhi_epu16(sum, _mm256_set1_epi16(static_cast<short>(kDivideBy255Multiplier)));
}

// Per pixel, `b` where `mask` (all ones or zeros per pixel) is set, else
// `a`. The float blend, which reads one sign bit per pixel: the byte blend
// makes GCC add an instruction that recomputes the mask from its bytes.
__m256i SelectPixels(__m256i a, __m256i b, __m256i mask) {
  return _mm256_castps_si256(
      _mm256_blendv_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _mm256_castsi256_ps(mask)));
}

// One step: both vectors are loaded before the store, so an image that is
// its own map is steered by its colours as they stood.
void TintStep(const Targets& targets, uint8_t* image, const uint8_t* map) {
  const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(map));
  const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(image));

  // Map red (byte 2) not 0: w = red toward C1, pair (~red, red). Otherwise
  // w = 255 - green toward C2, pair (green, ~green); for green 255 that is
  // w = 0, which leaves the pixel as it is. Both pairs come from one shuffle
  // of the map: bytes (green, ~green, ~red, red) per pixel.
  const __m256i both = _mm256_xor_si256(
      _mm256_shuffle_epi8(m, _mm256_setr_epi8(1, 1, 2, 2, 5, 5, 6, 6, 9, 9, 10, 10, 13, 13, 14, 14,  //
                                              1, 1, 2, 2, 5, 5, 6, 6, 9, 9, 10, 10, 13, 13, 14, 14)),
      _mm256_set1_epi32(0x00FFFF00));
  const __m256i red_is_zero =
      _mm256_cmpeq_epi32(_mm256_and_si256(m, _mm256_set1_epi32(0xFF0000)), _mm256_setzero_si256());
  const __m256i pairs = SelectPixels(_mm256_srli_epi32(both, 16), both, red_is_zero);
  const __m256i target = SelectPixels(targets.first, targets.second, red_is_zero);
  const __m256i values = _mm256_xor_si256(pixels, _mm256_set1_epi8(static_cast<char>(0x80)));

  const __m256i low = Blend(SpreadPairs(pairs, false), _mm256_unpacklo_epi8(values, target));
  const __m256i high = Blend(SpreadPairs(pairs, true), _mm256_unpackhi_epi8(values, target));
  const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(image),
                      _mm256_blendv_epi8(_mm256_packus_epi16(low, high), pixels, fourth));
}

}  // namespace

void EmbossTintAvx2(ColorNumber first, ColorNumber second, Pixel* image, const Pixel* map, int32_t count) {
  const Targets targets{_mm256_set1_epi32(static_cast<int>((first & 0xFFFFFFu) ^ 0x808080u)),
                        _mm256_set1_epi32(static_cast<int>((second & 0xFFFFFFu) ^ 0x808080u))};
  if (count <= 0) return;  // as the reference: no pixels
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
