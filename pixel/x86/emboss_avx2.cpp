// The emboss tint in AVX2, eight pixels a step. Compiled with -mavx2 for
// this file alone; the module calls it only when the CPU reports AVX2.
// Everything here is static or intrinsic, so no function compiled for AVX2
// can stand in for a baseline one at link time.
#if !defined(__AVX2__)
#error "emboss_avx2.cpp must be compiled with AVX2 enabled (-mavx2)"
#endif

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "pixel/divide_by_255.h"
#include "pixel/x86/x86_kernels.h"

namespace kest {
namespace {

constexpr int kStep = 8;  // pixels per 256-bit vector

struct Targets {
  __m256i first;   // C1 in every pixel lane, each byte less 128 (see Blend)
  __m256i second;  // C2 likewise
};

// One step's input. The map is read one and two bytes early, which puts each
// pixel's red, then its green, in byte 3 of its lane: the byte the weight is
// worked out in and whose top bit steers the float blend. A step therefore
// reads the last two bytes of the pixel before it; they are never used.
struct StepInput {
  __m256i red;     // byte 3: map red
  __m256i green;   // byte 3: map green
  __m256i pixels;  // the image as it is
};

StepInput Load(const uint8_t* image, const uint8_t* map) {
  return StepInput{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(map - 1)),
                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(map - 2)),
                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(image))};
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

// The weight w of each pixel (byte 3 of its lane) as the pair (255 - w, w)
// in each of its channels, in the order unpacklo (or unpackhi) puts them.
// The fourth channel gets (255, 0), which gives back its value exactly (the
// blend sum is then 255 * value), so the store writes byte 3 unchanged
// without a separate blend.
__m256i SpreadWeights(__m256i weights, bool high_half) {
  const __m256i low = _mm256_setr_epi8(3, 3, 3, 3, 3, 3, -1, -1, 7, 7, 7, 7, 7, 7, -1, -1,  //
                                       3, 3, 3, 3, 3, 3, -1, -1, 7, 7, 7, 7, 7, 7, -1, -1);
  const __m256i high = _mm256_setr_epi8(11, 11, 11, 11, 11, 11, -1, -1, 15, 15, 15, 15, 15, 15, -1, -1,  //
                                        11, 11, 11, 11, 11, 11, -1, -1, 15, 15, 15, 15, 15, 15, -1, -1);
  return _mm256_xor_si256(_mm256_shuffle_epi8(weights, high_half ? high : low), _mm256_set1_epi16(0x00FF));
}

// The tinted pixels of one step, byte 3 included.
__m256i Tint(const Targets& targets, const StepInput& in) {
  // Map red not 0: w = red toward C1. Otherwise w = 255 - green toward C2
  // (w = 0 for green 255, which leaves the pixel as it is). Red is 0 exactly
  // where the second term can count, so w = max(red, ~green & red_is_zero).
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

// Up to 8 pixels through the same step in copies, so nothing is read or
// written outside either buffer: the first pixels (whose early map reads
// would fall before the map) and the last ones short of a step.
void TintInCopies(const Targets& targets, uint8_t* image, const uint8_t* map, int32_t count) {
  constexpr int kBefore = 4;  // room for the early reads
  uint8_t image_copy[4 * kStep] = {};
  uint8_t map_copy[kBefore + 4 * kStep] = {};
  std::memcpy(image_copy, image, 4 * static_cast<size_t>(count));
  std::memcpy(map_copy + kBefore, map, 4 * static_cast<size_t>(count));
  const __m256i tinted = Tint(targets, Load(image_copy, map_copy + kBefore));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(image_copy), tinted);
  std::memcpy(image, image_copy, 4 * static_cast<size_t>(count));
}

}  // namespace

void EmbossTintAvx2(ColorNumber first, ColorNumber second, Pixel* image, const Pixel* map, int32_t count) {
  const Targets targets{_mm256_set1_epi32(static_cast<int>((first & 0xFFFFFFu) ^ 0x808080u)),
                        _mm256_set1_epi32(static_cast<int>((second & 0xFFFFFFu) ^ 0x808080u))};
  if (count <= 0) return;  // as the reference: no pixels
  // Offsets as pixels, never as byte counts: 4 * k overflows 32 bits from
  // 2^29 pixels on.
  const auto out = [image](int32_t k) { return reinterpret_cast<uint8_t*>(image + k); };
  const auto in = [map](int32_t k) { return reinterpret_cast<const uint8_t*>(map + k); };

  // The first 1 to 8 pixels go through copies: the early map reads need a
  // pixel before the step, and where the image lies on whole pixels the head
  // ends where the stores become 32-byte aligned (a store across two cache
  // lines costs about twice one within a line).
  const auto misalignment = static_cast<int32_t>(reinterpret_cast<uintptr_t>(image) % 32);
  int32_t head = misalignment % 4 == 0 && misalignment != 0 ? (32 - misalignment) / 4 : kStep;
  if (head > count) head = count;
  TintInCopies(targets, out(0), in(0), head);
  const int32_t steps = (count - head) / kStep;
  const int32_t end = head + steps * kStep;

  // The whole steps in place. Each step's loads come before the previous
  // step's store: its early map reads touch the bytes that store writes (the
  // same bytes when the map is the image, or bytes 4 KiB apart, which the CPU
  // cannot tell from them at first), and a load behind such a store waits
  // for it. The bytes in question are never used, and every pixel's own map
  // bytes are read before its image bytes are written.
  if (steps > 0) {
    StepInput next = Load(out(head), in(head));
    int32_t k = head;
    for (; k + kStep < end; k += kStep) {
      const StepInput current = next;
      next = Load(out(k + kStep), in(k + kStep));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out(k)), Tint(targets, current));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out(k)), Tint(targets, next));
  }
  if (end < count) TintInCopies(targets, out(end), in(end), count - end);
}

}  // namespace kest
