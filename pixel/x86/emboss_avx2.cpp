// The emboss tint in AVX2, eight pixels a step: the step of
// pixel/generic/emboss_steps.h. Compiled with -mavx2 for this file alone;
// the module calls it only when the CPU reports AVX2. Everything here is
// static or intrinsic, so no function compiled for AVX2 can stand in for a
// baseline one at link time.
#if !defined(__AVX2__)
#error "emboss_avx2.cpp must be compiled with AVX2 enabled (-mavx2)"
#endif

#include <immintrin.h>

#include <cstdint>

#include "pixel/divide_by_255.h"
#include "pixel/x86/x86_kernels.h"
// The shared driver, over the step below.
#include "pixel/generic/emboss_steps.h"

namespace kest {
namespace {

struct TintStepAvx2 {
  static constexpr int kStep = 8;  // pixels per 256-bit vector
  static constexpr int kAlignment = 32;
  static constexpr int kReadsBefore = 2;
  using Vector = __m256i;
  using Targets = EmbossTargets<TintStepAvx2>;

  // The map is read one and two bytes early, which puts each pixel's red,
  // then its green, in byte 3 of its lane: the byte the weight is worked
  // out in and whose top bit steers the float blend.
  struct Input {
    __m256i red;     // byte 3: map red
    __m256i green;   // byte 3: map green
    __m256i pixels;  // the image as it is
  };

  static Vector Splat(uint32_t colour) { return _mm256_set1_epi32(static_cast<int>(colour)); }

  static Input Load(const uint8_t* image, const uint8_t* map) {
    return Input{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(map - 1)),
                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(map - 2)),
                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(image))};
  }

  static void Store(uint8_t* image, Vector pixels) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(image), pixels);
  }

  // pairs x (value - 128, target - 128), summed per 16-bit lane, is the
  // blend sum less 128 * 255; it stays within -32640..32385, so the signed
  // saturation of pmaddubsw never acts. Adding 128 * 255 back, as unsigned,
  // with the divider's addend, then the divider's multiply gives the channel.
  static __m256i Blend(__m256i pairs, __m256i values) {
    const __m256i sum =
        _mm256_add_epi16(_mm256_maddubs_epi16(pairs, values),
                         _mm256_set1_epi16(static_cast<short>(128 * 255 + kDivideBy255Addend)));
    return _mm256_mulhi_epu16(sum, _mm256_set1_epi16(static_cast<short>(kDivideBy255Multiplier)));
  }

  // The weight w of each pixel (byte 3 of its lane) as the pair (255 - w, w)
  // in each of its channels, in the order unpacklo (or unpackhi) puts them.
  // The fourth channel gets (255, 0), which gives back its value exactly (the
  // blend sum is then 255 * value), so the store writes byte 3 unchanged
  // without a separate blend.
  static __m256i SpreadWeights(__m256i weights, bool high_half) {
    const __m256i low = _mm256_setr_epi8(3, 3, 3, 3, 3, 3, -1, -1, 7, 7, 7, 7, 7, 7, -1, -1,  //
                                         3, 3, 3, 3, 3, 3, -1, -1, 7, 7, 7, 7, 7, 7, -1, -1);
    const __m256i high = _mm256_setr_epi8(11, 11, 11, 11, 11, 11, -1, -1, 15, 15, 15, 15, 15, 15, -1, -1,  //
                                          11, 11, 11, 11, 11, 11, -1, -1, 15, 15, 15, 15, 15, 15, -1, -1);
    return _mm256_xor_si256(_mm256_shuffle_epi8(weights, high_half ? high : low), _mm256_set1_epi16(0x00FF));
  }

  static Vector Tint(const Targets& targets, const Input& in) {
    // Map red not 0: w = red toward C1. Otherwise w = 255 - green toward C2
    // (w = 0 for green 255, which leaves the pixel as it is). Red is 0
    // exactly where the second term can count, so
    // w = max(red, ~green & red_is_zero).
    const __m256i red_is_zero = _mm256_cmpeq_epi8(in.red, _mm256_setzero_si256());
    const __m256i weights = _mm256_max_epu8(in.red, _mm256_andnot_si256(in.green, red_is_zero));
    // The float blend reads one sign bit per pixel: byte 3's, red's test.
    const __m256i target = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(targets.first),
                                                                _mm256_castsi256_ps(targets.second),
                                                                _mm256_castsi256_ps(red_is_zero)));
    const __m256i values = _mm256_xor_si256(in.pixels, _mm256_set1_epi8(static_cast<char>(0x80)));

    const __m256i low = Blend(SpreadWeights(weights, false), _mm256_unpacklo_epi8(values, target));
    const __m256i high = Blend(SpreadWeights(weights, true), _mm256_unpackhi_epi8(values, target));
    return _mm256_packus_epi16(low, high);
  }
};

}  // namespace

void EmbossTintAvx2(ColorNumber first, ColorNumber second, Pixel* image, const Pixel* map, int32_t count) {
  EmbossInSteps<TintStepAvx2>(first, second, image, map, count);
}

}  // namespace kest
