// The emboss tint in SSE4.1, four pixels a step, for CPUs without AVX2: the
// same blend and division as the AVX2 loop, with the weight worked out from
// the map of each step and the last pixels through copies. Compiled with -msse4.1
// for this file alone; the module calls it only when the CPU reports
// SSE4.1. Everything here is static or intrinsic, so no function compiled
// for SSE4.1 can stand in for a baseline one at link time.
#if !defined(__SSE4_1__)
#error "emboss_sse41.cpp must be compiled with SSE4.1 enabled (-msse4.1)"
#endif

#include <smmintrin.h>

#include <cstring>

#include "pixel/divide_by_255.h"
#include "pixel/x86/x86_kernels.h"

namespace kest {
namespace {

constexpr int kStep = 4;  // pixels per 128-bit vector

struct Targets {
  __m128i first;   // C1 in every pixel lane, each byte less 128 (see Blend)
  __m128i second;  // C2 likewise
};

// Spreads bytes 0 and 1 of each pixel's 32-bit lane, the weight pair
// (255 - w, w), over its blue, green and red, in the order unpacklo (or
// unpackhi) puts the pixel's channels. The fourth channel gets (0, 0) and is
// put back from the image afterwards.
__m128i SpreadPairs(__m128i pairs, bool high_half) {
  const __m128i low = _mm_setr_epi8(0, 1, 0, 1, 0, 1, -1, -1, 4, 5, 4, 5, 4, 5, -1, -1);
  const __m128i high = _mm_setr_epi8(8, 9, 8, 9, 8, 9, -1, -1, 12, 13, 12, 13, 12, 13, -1, -1);
  return _mm_shuffle_epi8(pairs, high_half ? high : low);
}

// pairs x (value - 128, target - 128), summed per 16-bit lane, is the blend
// sum less 128 * 255; it stays within -32640..32385, so the signed
// saturation of pmaddubsw never acts. Adding 128 * 255 back, as unsigned,
// with the divider's addend, then the divider's multiply gives the channel.
__m128i Blend(__m128i pairs, __m128i values) {
  const __m128i sum = _mm_add_epi16(_mm_maddubs_epi16(pairs, values),
                                    _mm_set1_epi16(static_cast<short>(128 * 255 + kDivideBy255Addend)));
  return _mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<short>(kDivideBy255Multiplier)));
}

// Per pixel, `b` where `mask` (all ones or zeros per pixel) is set, else
// `a`. The float blend, which reads one sign bit per pixel: the byte blend
// makes GCC add an instruction that recomputes the mask from its bytes.
__m128i SelectPixels(__m128i a, __m128i b, __m128i mask) {
  return _mm_castps_si128(_mm_blendv_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _mm_castsi128_ps(mask)));
}

// One step: both vectors are loaded before the store, so an image that is
// its own map is steered by its colours as they stood.
void TintStep(const Targets& targets, uint8_t* image, const uint8_t* map) {
  const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(map));
  const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(image));

  // Map red (byte 2) not 0: w = red toward C1, pair (~red, red). Otherwise
  // w = 255 - green toward C2, pair (green, ~green); for green 255 that is
  // w = 0, which leaves the pixel as it is. Both pairs come from one shuffle
  // of the map: bytes (green, ~green, ~red, red) per pixel.
  const __m128i both =
      _mm_xor_si128(_mm_shuffle_epi8(m, _mm_setr_epi8(1, 1, 2, 2, 5, 5, 6, 6, 9, 9, 10, 10, 13, 13, 14, 14)),
                    _mm_set1_epi32(0x00FFFF00));
  const __m128i red_is_zero =
      _mm_cmpeq_epi32(_mm_and_si128(m, _mm_set1_epi32(0xFF0000)), _mm_setzero_si128());
  const __m128i pairs = SelectPixels(_mm_srli_epi32(both, 16), both, red_is_zero);
  const __m128i target = SelectPixels(targets.first, targets.second, red_is_zero);
  const __m128i values = _mm_xor_si128(pixels, _mm_set1_epi8(static_cast<char>(0x80)));

  const __m128i low = Blend(SpreadPairs(pairs, false), _mm_unpacklo_epi8(values, target));
  const __m128i high = Blend(SpreadPairs(pairs, true), _mm_unpackhi_epi8(values, target));
  const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(image),
                   _mm_blendv_epi8(_mm_packus_epi16(low, high), pixels, fourth));
}

}  // namespace

void EmbossTintSse41(ColorNumber first, ColorNumber second, Pixel* image, const Pixel* map, int32_t count) {
  const Targets targets{_mm_set1_epi32(static_cast<int>((first & 0xFFFFFFu) ^ 0x808080u)),
                        _mm_set1_epi32(static_cast<int>((second & 0xFFFFFFu) ^ 0x808080u))};
  if (count <= 0) return;  // as the reference: no pixels
  // Offsets as pixels, never as byte counts: 4 * k overflows 32 bits from
  // 2^29 pixels on.
  const auto out = [image](int32_t k) { return reinterpret_cast<uint8_t*>(image + k); };
  const auto in = [map](int32_t k) { return reinterpret_cast<const uint8_t*>(map + k); };
  const int32_t whole = count - count % kStep;
  for (int32_t k = 0; k < whole; k += kStep) TintStep(targets, out(k), in(k));

  // The last count % 4 pixels go through the same step in copies, so
  // nothing is read or written beyond either buffer.
  const int32_t rest = count - whole;
  if (rest == 0) return;
  uint8_t image_tail[4 * kStep] = {};
  uint8_t map_tail[4 * kStep] = {};
  std::memcpy(image_tail, out(whole), 4 * static_cast<size_t>(rest));
  std::memcpy(map_tail, in(whole), 4 * static_cast<size_t>(rest));
  TintStep(targets, image_tail, map_tail);
  std::memcpy(out(whole), image_tail, 4 * static_cast<size_t>(rest));
}

}  // namespace kest
