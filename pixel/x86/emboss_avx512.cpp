// The emboss tint with AVX-512 (BW), sixteen pixels a step: the AVX2 step
// (pixel/x86/emboss_avx2.cpp) in vectors twice as wide, the choice of target
// per pixel by a mask, in the driver of pixel/generic/emboss_steps.h.
// Compiled with the AVX-512 flags for this file alone.
#include <immintrin.h>

#include <cstdint>

#include "pixel/divide_by_255.h"
#include "pixel/x86/x86_kernels.h"
// The shared driver, over the step below.
#include "pixel/generic/emboss_steps.h"

namespace kest {
namespace {

constexpr __mmask64 kAll = ~__mmask64{0};

struct TintStepAvx512 {
  static constexpr int kStep = 16;  // pixels per 512-bit vector
  static constexpr int kAlignment = 64;
  static constexpr int kReadsBefore = 2;
  using Vector = __m512i;
  using Targets = EmbossTargets<TintStepAvx512>;

  // The map is read one and two bytes early, which puts each pixel's red,
  // then its green, in byte 3 of its lane: the byte the weight is worked
  // out in.
  struct Input {
    __m512i red;     // byte 3: map red
    __m512i green;   // byte 3: map green
    __m512i pixels;  // the image as it is
  };

  static Vector Splat(uint32_t colour) { return _mm512_set1_epi32(static_cast<int>(colour)); }

  static Input Load(const uint8_t* image, const uint8_t* map) {
    return Input{_mm512_loadu_si512(map - 1), _mm512_loadu_si512(map - 2), _mm512_loadu_si512(image)};
  }

  static void Store(uint8_t* image, Vector pixels) { _mm512_storeu_si512(image, pixels); }

  // pairs x (value - 128, target - 128), summed per 16-bit lane, is the
  // blend sum less 128 * 255; it stays within -32640..32385, so the signed
  // saturation of pmaddubsw never acts. Adding 128 * 255 back, as unsigned,
  // with the divider's addend, then the divider's multiply gives the channel.
  // (Each intrinsic in its masked form with every lane set: GCC 12's plain
  // forms start from an undefined vector and trip its uninitialized warning.)
  static __m512i Blend(__m512i pairs, __m512i values) {
    const __m512i sum =
        _mm512_add_epi16(_mm512_maskz_maddubs_epi16(~__mmask32{0}, pairs, values),
                         _mm512_set1_epi16(static_cast<short>(128 * 255 + kDivideBy255Addend)));
    return _mm512_maskz_mulhi_epu16(~__mmask32{0}, sum,
                                    _mm512_set1_epi16(static_cast<short>(kDivideBy255Multiplier)));
  }

  // The weight w of each pixel (byte 3 of its lane) as the pair (255 - w, w)
  // in each of its channels, in the order unpacklo (or unpackhi) puts them.
  // The fourth channel gets (255, 0), which gives back its value exactly (the
  // blend sum is then 255 * value), so the store writes byte 3 unchanged.
  static __m512i SpreadWeights(__m512i weights, bool high_half) {
    // Bytes 3, 3, 3, 3, 3, 3, -1, -1, 7, 7, 7, 7, 7, 7, -1, -1 of each 128-bit
    // quarter for the low half, 11 and 15 for the high one.
    const __m512i low = _mm512_set4_epi32(static_cast<int>(0xFFFF0707u), 0x07070707,
                                          static_cast<int>(0xFFFF0303u), 0x03030303);
    const __m512i high = _mm512_set4_epi32(static_cast<int>(0xFFFF0F0Fu), 0x0F0F0F0F,
                                           static_cast<int>(0xFFFF0B0Bu), 0x0B0B0B0B);
    return _mm512_xor_si512(_mm512_maskz_shuffle_epi8(kAll, weights, high_half ? high : low),
                            _mm512_set1_epi16(0x00FF));
  }

  static Vector Tint(const Targets& targets, const Input& in) {
    // Map red not 0: w = red toward C1. Otherwise w = 255 - green toward C2
    // (w = 0 for green 255, which leaves the pixel as it is).
    // Only byte 3 of each lane counts.
    const __mmask64 red_is_zero = _mm512_cmpeq_epi8_mask(in.red, _mm512_setzero_si512());
    const __m512i not_green = _mm512_xor_si512(in.green, _mm512_set1_epi8(-1));
    const __m512i weights = _mm512_mask_mov_epi8(in.red, red_is_zero, not_green);
    const __mmask16 second = _mm512_cmpeq_epi32_mask(
        _mm512_and_si512(in.red, _mm512_set1_epi32(static_cast<int>(0xFF000000u))), _mm512_setzero_si512());
    const __m512i target = _mm512_mask_blend_epi32(second, targets.first, targets.second);
    const __m512i values = _mm512_xor_si512(in.pixels, _mm512_set1_epi8(static_cast<char>(0x80)));

    const __m512i low =
        Blend(SpreadWeights(weights, false), _mm512_maskz_unpacklo_epi8(kAll, values, target));
    const __m512i high =
        Blend(SpreadWeights(weights, true), _mm512_maskz_unpackhi_epi8(kAll, values, target));
    return _mm512_maskz_packus_epi16(kAll, low, high);
  }
};

}  // namespace

void EmbossTintAvx512(ColorNumber first, ColorNumber second, Pixel* image, const Pixel* map, int32_t count) {
  EmbossInSteps<TintStepAvx512>(first, second, image, map, count);
}

}  // namespace kest
