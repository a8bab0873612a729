// The nearest mode with AVX-512: up to 64 entries, 32 pixels a step, every
// entry tried (the AVX2 loop's keys in 32 lanes of 16 bits, in the driver of
// pixel/generic/nearest_across.h), the answers' colours picked from four
// registers by index (no gather). Compiled with the AVX-512 flags for this
// file alone.
#include <immintrin.h>

#include "pixel/kernel_limits.h"
#include "pixel/reduce_reference.h"
#include "pixel/x86/avx512_primitives.h"
#include "pixel/x86/x86_kernels.h"
// The shared driver, over the step below.
#include "pixel/generic/nearest_across.h"

namespace kest {
namespace {

using W = Lanes16Avx512;
using P = Lanes32Avx512;

// One entry in every 16-bit lane: channels times 64, and its index.
struct EntryLanes {
  __m512i red;
  __m512i green;
  __m512i blue;
  __m512i index;
};

// |a - b| summed over channels, times 64, plus the entry's index: the least
// over the entries is the nearest, its low 6 bits the first of equally near
// ones. At most 3 * 255 * 64 + 63 = 49023: wraps as a signed sum, right as
// an unsigned one.
inline __m512i Key(__m512i red, __m512i green, __m512i blue, const EntryLanes& e) {
  const __m512i r = W::Abs(W::Sub(red, e.red));
  const __m512i g = W::Abs(W::Sub(green, e.green));
  const __m512i b = W::Abs(W::Sub(blue, e.blue));
  return W::Add(W::Add(r, g), W::Add(b, e.index));
}

// One channel of 32 pixels (in the low byte of each 32-bit lane of `first`
// and `second`) in 16-bit lanes, times 64: in each 128-bit quarter the
// first vector's four pixels, then the second's (the order of packus).
inline __m512i Channel(__m512i first, __m512i second) {
  return W::ShiftLeft<6>(_mm512_mask_packus_epi32(_mm512_setzero_si512(), 0xFFFFFFFFu, first, second));
}

// Two vectors of sixteen pixels, their keys in the 32 lanes of one vector.
class AcrossAvx512 {
 public:
  static constexpr int kLanes = 16;
  using Vector = __m512i;

  // Entries 0-31 from the first pair of colour registers, 32-63 from the
  // second.
  AcrossAvx512(PaletteView palette, const uint32_t* colours)
      : count_(palette.count),
        colours0_(_mm512_load_si512(colours)),
        colours1_(_mm512_load_si512(colours + 16)),
        colours2_(_mm512_load_si512(colours + 32)),
        colours3_(_mm512_load_si512(colours + 48)) {
    for (int32_t j = 0; j < palette.count; ++j) {
      const PaletteEntry& e = palette.entries[j];
      entries_[j] =
          EntryLanes{W::Splat(e.red * 64), W::Splat(e.green * 64), W::Splat(e.blue * 64), W::Splat(j)};
    }
  }

  static Vector Splat(uint32_t value) { return _mm512_set1_epi32(static_cast<int>(value)); }
  static Vector Load(const Pixel* at) { return _mm512_loadu_si512(at); }
  static void Store(Pixel* at, Vector colours, Vector own) {
    _mm512_storeu_si512(at, _mm512_or_si512(colours, P::AndNot(_mm512_set1_epi32(0x00FFFFFF), own)));
  }
  static Vector ColourBits(Vector v) { return P::And(v, _mm512_set1_epi32(0x00FFFFFF)); }
  static bool Equal(Vector first, Vector second, Vector last) {
    const __mmask16 same_first = _mm512_cmpeq_epi32_mask(ColourBits(first), last);
    const __mmask16 same_second = _mm512_cmpeq_epi32_mask(ColourBits(second), last);
    return (same_first & same_second) == 0xFFFF;
  }
  static Vector Last(Vector v) { return _mm512_maskz_permutexvar_epi32(0xFFFF, _mm512_set1_epi32(15), v); }

  void Nearest(Vector first, Vector second, Vector* first_out, Vector* second_out) const {
    const __m512i byte = _mm512_set1_epi32(0xFF);
    const __m512i blue = Channel(P::And(first, byte), P::And(second, byte));
    const __m512i green =
        Channel(P::And(P::ShiftRight<8>(first), byte), P::And(P::ShiftRight<8>(second), byte));
    const __m512i red =
        Channel(P::And(P::ShiftRight<16>(first), byte), P::And(P::ShiftRight<16>(second), byte));
    __m512i least = W::Splat(-1);
    for (int32_t j = 0; j < count_; ++j) least = W::MinUnsigned(least, Key(red, green, blue, entries_[j]));
    const __m512i index = P::And(least, W::Splat(63));
    // unpack works within each 128-bit quarter too, so it undoes packus.
    const __m512i zero = _mm512_setzero_si512();
    *first_out = ColoursOf(_mm512_unpacklo_epi16(index, zero));
    *second_out = ColoursOf(_mm512_unpackhi_epi16(index, zero));
  }

 private:
  Vector ColoursOf(__m512i index) const {
    const __m512i low = _mm512_permutex2var_epi32(colours0_, index, colours1_);
    if (count_ <= 32) return low;
    const __m512i high = _mm512_permutex2var_epi32(colours2_, index, colours3_);
    return _mm512_mask_blend_epi32(_mm512_test_epi32_mask(index, _mm512_set1_epi32(32)), low, high);
  }

  EntryLanes entries_[kAcrossPixelsMax];
  int32_t count_;
  __m512i colours0_;
  __m512i colours1_;
  __m512i colours2_;
  __m512i colours3_;
};

}  // namespace

void NearestAcrossAvx512(PaletteView palette, Pixel* pixels, int32_t count) {
  NearestAcrossInSteps<AcrossAvx512>(palette, pixels, count);
}

}  // namespace kest
