// The nearest mode with AVX-512: up to 64 entries, 32 pixels a step, every
// entry tried (the AVX2 loop's keys in 32 lanes of 16 bits), the answers'
// colours picked from four registers by index (no gather). Compiled with the
// AVX-512 flags for this file alone.
#include <immintrin.h>

#include "pixel/kernel_limits.h"
#include "pixel/reduce_reference.h"
#include "pixel/x86/avx512_primitives.h"
#include "pixel/x86/x86_kernels.h"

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

void NearestAcrossPixels(PaletteView palette, Pixel* pixels, int32_t count) {
  EntryLanes entries[kAcrossPixelsMax];
  alignas(64) uint32_t colors[kAcrossPixelsMax] = {};
  for (int32_t j = 0; j < palette.count; ++j) {
    const PaletteEntry& e = palette.entries[j];
    entries[j] = EntryLanes{W::Splat(e.red * 64), W::Splat(e.green * 64), W::Splat(e.blue * 64), W::Splat(j)};
    colors[j] = static_cast<uint32_t>(e.blue) | static_cast<uint32_t>(e.green) << 8 |
                static_cast<uint32_t>(e.red) << 16;
  }
  // Entries 0-31 from the first pair of registers, 32-63 from the second.
  const __m512i colors0 = _mm512_load_si512(colors);
  const __m512i colors1 = _mm512_load_si512(colors + 16);
  const __m512i colors2 = _mm512_load_si512(colors + 32);
  const __m512i colors3 = _mm512_load_si512(colors + 48);
  const bool beyond32 = palette.count > 32;
  const __m512i bit5 = _mm512_set1_epi32(32);
  const auto colors_of = [&](__m512i index) {
    const __m512i low = _mm512_permutex2var_epi32(colors0, index, colors1);
    if (!beyond32) return low;
    const __m512i high = _mm512_permutex2var_epi32(colors2, index, colors3);
    return _mm512_mask_blend_epi32(_mm512_test_epi32_mask(index, bit5), low, high);
  };
  const __m512i byte = _mm512_set1_epi32(0xFF);
  const __m512i colour_bits = _mm512_set1_epi32(0x00FFFFFF);
  const __m512i index_bits = W::Splat(63);
  const __m512i last_lane = _mm512_set1_epi32(15);
  const __m512i zero = _mm512_setzero_si512();
  // The last step's last pixel (its colour bits; all ones before the first
  // step, which no colour matches) and its answer: a step of 32 pixels that
  // all equal it (runs in flat art and interfaces) takes that answer.
  __m512i last_in = _mm512_set1_epi32(-1);
  __m512i last_out = zero;
  const int32_t entry_count = palette.count;
  int32_t k = 0;
  for (; k + 32 <= count; k += 32) {
    Pixel* at = pixels + k;
    const __m512i first = _mm512_loadu_si512(at);
    const __m512i second = _mm512_loadu_si512(at + 16);
    const __mmask16 same_first = _mm512_cmpeq_epi32_mask(P::And(first, colour_bits), last_in);
    const __mmask16 same_second = _mm512_cmpeq_epi32_mask(P::And(second, colour_bits), last_in);
    if ((same_first & same_second) == 0xFFFF) {
      _mm512_storeu_si512(at, _mm512_or_si512(last_out, P::AndNot(colour_bits, first)));
      _mm512_storeu_si512(at + 16, _mm512_or_si512(last_out, P::AndNot(colour_bits, second)));
      continue;
    }
    const __m512i blue = Channel(P::And(first, byte), P::And(second, byte));
    const __m512i green =
        Channel(P::And(P::ShiftRight<8>(first), byte), P::And(P::ShiftRight<8>(second), byte));
    const __m512i red =
        Channel(P::And(P::ShiftRight<16>(first), byte), P::And(P::ShiftRight<16>(second), byte));
    __m512i least = W::Splat(-1);
    for (int32_t j = 0; j < entry_count; ++j)
      least = W::MinUnsigned(least, Key(red, green, blue, entries[j]));
    const __m512i index = P::And(least, index_bits);
    // unpack works within each 128-bit quarter too, so it undoes packus.
    const __m512i first_out = colors_of(_mm512_unpacklo_epi16(index, zero));
    const __m512i second_out = colors_of(_mm512_unpackhi_epi16(index, zero));
    _mm512_storeu_si512(at, _mm512_or_si512(first_out, P::AndNot(colour_bits, first)));
    _mm512_storeu_si512(at + 16, _mm512_or_si512(second_out, P::AndNot(colour_bits, second)));
    last_in = _mm512_maskz_permutexvar_epi32(0xFFFF, last_lane, P::And(second, colour_bits));
    last_out = _mm512_maskz_permutexvar_epi32(0xFFFF, last_lane, second_out);
  }
  for (; k < count; ++k) {
    Pixel& p = pixels[k];
    PutEntry(&p, palette.entries[NearestEntry(palette, p.red, p.green, p.blue)]);
  }
}

}  // namespace

void NearestAcrossAvx512(PaletteView palette, Pixel* pixels, int32_t count) {
  NearestAcrossPixels(palette, pixels, count);
}

}  // namespace kest
