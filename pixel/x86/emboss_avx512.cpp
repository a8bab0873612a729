// The emboss tint with AVX-512 (BW), sixteen pixels a step: the AVX2 loop's
// steps (pixel/x86/emboss_avx2.cpp) in vectors twice as wide, the choice of
// target per pixel by a mask. Compiled with the AVX-512 flags for this file
// alone.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "pixel/divide_by_255.h"
#include "pixel/x86/x86_kernels.h"

namespace kest {
namespace {

constexpr int kStep = 16;  // pixels per 512-bit vector
constexpr __mmask64 kAll = ~__mmask64{0};

struct Targets {
  __m512i first;   // C1 in every pixel lane, each byte less 128 (see Blend)
  __m512i second;  // C2 likewise
};

// One step's input. The map is read one and two bytes early, which puts each
// pixel's red, then its green, in byte 3 of its lane: the byte the weight is
// worked out in. A step therefore reads the last two bytes of the pixel
// before it; they are never used.
struct StepInput {
  __m512i red;     // byte 3: map red
  __m512i green;   // byte 3: map green
  __m512i pixels;  // the image as it is
};

StepInput Load(const uint8_t* image, const uint8_t* map) {
  return StepInput{_mm512_loadu_si512(map - 1), _mm512_loadu_si512(map - 2), _mm512_loadu_si512(image)};
}

// pairs x (value - 128, target - 128), summed per 16-bit lane, is the blend
// sum less 128 * 255; it stays within -32640..32385, so the signed
// saturation of pmaddubsw never acts. Adding 128 * 255 back, as unsigned,
// with the divider's addend, then the divider's multiply gives the channel.
// (Each intrinsic in its masked form with every lane set: GCC 12's plain
// forms start from an undefined vector and trip its uninitialized warning.)
__m512i Blend(__m512i pairs, __m512i values) {
  const __m512i sum = _mm512_add_epi16(_mm512_maskz_maddubs_epi16(~__mmask32{0}, pairs, values),
                                       _mm512_set1_epi16(static_cast<short>(128 * 255 + kDivideBy255Addend)));
  return _mm512_maskz_mulhi_epu16(~__mmask32{0}, sum,
                                  _mm512_set1_epi16(static_cast<short>(kDivideBy255Multiplier)));
}

// The weight w of each pixel (byte 3 of its lane) as the pair (255 - w, w)
// in each of its channels, in the order unpacklo (or unpackhi) puts them.
// The fourth channel gets (255, 0), which gives back its value exactly (the
// blend sum is then 255 * value), so the store writes byte 3 unchanged.
__m512i SpreadWeights(__m512i weights, bool high_half) {
  // Bytes 3, 3, 3, 3, 3, 3, -1, -1, 7, 7, 7, 7, 7, 7, -1, -1 of each 128-bit
  // quarter for the low half, 11 and 15 for the high one.
  const __m512i low =
      _mm512_set4_epi32(static_cast<int>(0xFFFF0707u), 0x07070707, static_cast<int>(0xFFFF0303u), 0x03030303);
  const __m512i high =
      _mm512_set4_epi32(static_cast<int>(0xFFFF0F0Fu), 0x0F0F0F0F, static_cast<int>(0xFFFF0B0Bu), 0x0B0B0B0B);
  return _mm512_xor_si512(_mm512_maskz_shuffle_epi8(kAll, weights, high_half ? high : low),
                          _mm512_set1_epi16(0x00FF));
}

// The tinted pixels of one step, byte 3 included.
__m512i Tint(const Targets& targets, const StepInput& in) {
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

  const __m512i low = Blend(SpreadWeights(weights, false), _mm512_maskz_unpacklo_epi8(kAll, values, target));
  const __m512i high = Blend(SpreadWeights(weights, true), _mm512_maskz_unpackhi_epi8(kAll, values, target));
  return _mm512_maskz_packus_epi16(kAll, low, high);
}

// Up to 16 pixels through the same step in copies, so nothing is read or
// written outside either buffer: the first pixels (whose early map reads
// would fall before the map) and the last ones short of a step.
void TintInCopies(const Targets& targets, uint8_t* image, const uint8_t* map, int32_t count) {
  constexpr int kBefore = 4;  // room for the early reads
  uint8_t image_copy[4 * kStep] = {};
  uint8_t map_copy[kBefore + 4 * kStep] = {};
  std::memcpy(image_copy, image, 4 * static_cast<size_t>(count));
  std::memcpy(map_copy + kBefore, map, 4 * static_cast<size_t>(count));
  _mm512_storeu_si512(image_copy, Tint(targets, Load(image_copy, map_copy + kBefore)));
  std::memcpy(image, image_copy, 4 * static_cast<size_t>(count));
}

}  // namespace

void EmbossTintAvx512(ColorNumber first, ColorNumber second, Pixel* image, const Pixel* map, int32_t count) {
  const Targets targets{_mm512_set1_epi32(static_cast<int>((first & 0xFFFFFFu) ^ 0x808080u)),
                        _mm512_set1_epi32(static_cast<int>((second & 0xFFFFFFu) ^ 0x808080u))};
  if (count <= 0) return;  // as the reference: no pixels
  // Offsets as pixels, never as byte counts: 4 * k overflows 32 bits from
  // 2^29 pixels on.
  const auto out = [image](int32_t k) { return reinterpret_cast<uint8_t*>(image + k); };
  const auto in = [map](int32_t k) { return reinterpret_cast<const uint8_t*>(map + k); };

  // The first 1 to 16 pixels go through copies: the early map reads need a
  // pixel before the step, and where the image lies on whole pixels the head
  // ends where the stores become 64-byte aligned (one cache line a store).
  const auto misalignment = static_cast<int32_t>(reinterpret_cast<uintptr_t>(image) % 64);
  int32_t head = misalignment % 4 == 0 && misalignment != 0 ? (64 - misalignment) / 4 : kStep;
  if (head > count) head = count;
  TintInCopies(targets, out(0), in(0), head);
  const int32_t steps = (count - head) / kStep;
  const int32_t end = head + steps * kStep;

  // The whole steps in place, each step's loads before the previous step's
  // store, as the AVX2 loop does and for its reasons (the early map reads
  // touch the bytes that store writes when the map is the image).
  if (steps > 0) {
    StepInput next = Load(out(head), in(head));
    int32_t k = head;
    for (; k + kStep < end; k += kStep) {
      const StepInput current = next;
      next = Load(out(k + kStep), in(k + kStep));
      _mm512_storeu_si512(out(k), Tint(targets, current));
    }
    _mm512_storeu_si512(out(k), Tint(targets, next));
  }
  if (end < count) TintInCopies(targets, out(end), in(end), count - end);
}

}  // namespace kest
