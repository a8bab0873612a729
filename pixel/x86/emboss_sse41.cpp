// The emboss tint in SSE4.1, four pixels a step, for CPUs without AVX2: the
// same blend and division as the AVX2 step, with the weight worked out from
// the map of each step, in the driver of pixel/generic/emboss_steps.h.
// Compiled with -msse4.1 for this file alone; the module calls it only when
// the CPU reports SSE4.1. Everything here is static or intrinsic, so no
// function compiled for SSE4.1 can stand in for a baseline one at link time.
#if !defined(__SSE4_1__)
#error "emboss_sse41.cpp must be compiled with SSE4.1 enabled (-msse4.1)"
#endif

#include <smmintrin.h>

#include <cstdint>

#include "pixel/divide_by_255.h"
#include "pixel/x86/x86_kernels.h"
// The shared driver, over the step below.
#include "pixel/generic/emboss_steps.h"

namespace kest {
namespace {

struct TintStepSse41 {
  static constexpr int kStep = 4;  // pixels per 128-bit vector
  static constexpr int kAlignment = 16;
  static constexpr int kReadsBefore = 0;
  using Vector = __m128i;
  using Targets = EmbossTargets<TintStepSse41>;

  struct Input {
    __m128i map;
    __m128i pixels;  // the image as it is
  };

  static Vector Splat(uint32_t colour) { return _mm_set1_epi32(static_cast<int>(colour)); }

  static Input Load(const uint8_t* image, const uint8_t* map) {
    return Input{_mm_loadu_si128(reinterpret_cast<const __m128i*>(map)),
                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(image))};
  }

  static void Store(uint8_t* image, Vector pixels) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(image), pixels);
  }

  // Spreads bytes 0 and 1 of each pixel's 32-bit lane, the weight pair
  // (255 - w, w), over its blue, green and red, in the order unpacklo (or
  // unpackhi) puts the pixel's channels. The fourth channel gets (0, 0) and
  // is put back from the image afterwards.
  static __m128i SpreadPairs(__m128i pairs, bool high_half) {
    const __m128i low = _mm_setr_epi8(0, 1, 0, 1, 0, 1, -1, -1, 4, 5, 4, 5, 4, 5, -1, -1);
    const __m128i high = _mm_setr_epi8(8, 9, 8, 9, 8, 9, -1, -1, 12, 13, 12, 13, 12, 13, -1, -1);
    return _mm_shuffle_epi8(pairs, high_half ? high : low);
  }

  // pairs x (value - 128, target - 128), summed per 16-bit lane, is the
  // blend sum less 128 * 255; it stays within -32640..32385, so the signed
  // saturation of pmaddubsw never acts. Adding 128 * 255 back, as unsigned,
  // with the divider's addend, then the divider's multiply gives the channel.
  static __m128i Blend(__m128i pairs, __m128i values) {
    const __m128i sum = _mm_add_epi16(_mm_maddubs_epi16(pairs, values),
                                      _mm_set1_epi16(static_cast<short>(128 * 255 + kDivideBy255Addend)));
    return _mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<short>(kDivideBy255Multiplier)));
  }

  // Per pixel, `b` where `mask` (all ones or zeros per pixel) is set, else
  // `a`. The float blend, which reads one sign bit per pixel: the byte blend
  // makes GCC add an instruction that recomputes the mask from its bytes.
  static __m128i SelectPixels(__m128i a, __m128i b, __m128i mask) {
    return _mm_castps_si128(_mm_blendv_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _mm_castsi128_ps(mask)));
  }

  static Vector Tint(const Targets& targets, const Input& in) {
    // Map red (byte 2) not 0: w = red toward C1, pair (~red, red). Otherwise
    // w = 255 - green toward C2, pair (green, ~green); for green 255 that is
    // w = 0, which leaves the pixel as it is. Both pairs come from one
    // shuffle of the map: bytes (green, ~green, ~red, red) per pixel.
    const __m128i both = _mm_xor_si128(
        _mm_shuffle_epi8(in.map, _mm_setr_epi8(1, 1, 2, 2, 5, 5, 6, 6, 9, 9, 10, 10, 13, 13, 14, 14)),
        _mm_set1_epi32(0x00FFFF00));
    const __m128i red_is_zero =
        _mm_cmpeq_epi32(_mm_and_si128(in.map, _mm_set1_epi32(0xFF0000)), _mm_setzero_si128());
    const __m128i pairs = SelectPixels(_mm_srli_epi32(both, 16), both, red_is_zero);
    const __m128i target = SelectPixels(targets.first, targets.second, red_is_zero);
    const __m128i values = _mm_xor_si128(in.pixels, _mm_set1_epi8(static_cast<char>(0x80)));

    const __m128i low = Blend(SpreadPairs(pairs, false), _mm_unpacklo_epi8(values, target));
    const __m128i high = Blend(SpreadPairs(pairs, true), _mm_unpackhi_epi8(values, target));
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    return _mm_blendv_epi8(_mm_packus_epi16(low, high), in.pixels, fourth);
  }
};

}  // namespace

void EmbossTintSse41(ColorNumber first, ColorNumber second, Pixel* image, const Pixel* map, int32_t count) {
  EmbossInSteps<TintStepSse41>(first, second, image, map, count);
}

}  // namespace kest
