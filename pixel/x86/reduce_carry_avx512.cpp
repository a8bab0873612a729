// The carry mode with AVX-512 for tiny palettes (up to kChoiceTableMax
// entries): the AVX2 set's table of choices per neighbour choice
// (pixel/x86/reduce_carry_avx2.cpp), 32 pixels a step in 16-bit lanes.
// Compiled with the AVX-512 flags for this file alone.
#include <immintrin.h>

#include <algorithm>

#include "pixel/generic/carry_plain_head.h"
#include "pixel/generic/whole_pixels.h"
#include "pixel/kernel_limits.h"
#include "pixel/reduce_reference.h"
#include "pixel/x86/avx512_primitives.h"
#include "pixel/x86/x86_kernels.h"

namespace kest {
namespace {

using W = Lanes16Avx512;
using P = Lanes32Avx512;

// The channels of 32 pixels in 16-bit lanes: in each 128-bit quarter q the
// first vector's pixels 4q..4q+3, then the second's (the order of packus).
struct Channels {
  __m512i red;
  __m512i green;
  __m512i blue;
};

inline __m512i PackChannel(__m512i first, __m512i second) {
  return _mm512_mask_packus_epi32(_mm512_setzero_si512(), 0xFFFFFFFFu, first, second);
}

inline Channels Split(__m512i first, __m512i second) {
  const __m512i byte = _mm512_set1_epi32(0xFF);
  return Channels{
      PackChannel(P::And(P::ShiftRight<16>(first), byte), P::And(P::ShiftRight<16>(second), byte)),
      PackChannel(P::And(P::ShiftRight<8>(first), byte), P::And(P::ShiftRight<8>(second), byte)),
      PackChannel(P::And(first, byte), P::And(second, byte))};
}

// The 16-bit lane of pixel p of a step.
constexpr int LaneOf(int p) { return p < 16 ? 8 * (p / 4) + p % 4 : 8 * ((p - 16) / 4) + 4 + p % 4; }

inline __m512i Clamp255Times64(__m512i v) {
  const Signed16x32 x = reinterpret_cast<Signed16x32>(v);
  const Signed16x32 zero = reinterpret_cast<Signed16x32>(_mm512_setzero_si512());
  const Signed16x32 top = reinterpret_cast<Signed16x32>(_mm512_set1_epi16(255));
  const Signed16x32 low = x < zero ? zero : x;
  return W::ShiftLeft<6>(reinterpret_cast<__m512i>(low > top ? top : low));
}

// A pixel's carry depends only on its neighbour's own colour and choice, so
// for 32 pixels at a time the choice of each pixel under each possible
// choice of its neighbour is found in vectors; the sequential walk then only
// looks the choices up.
void CarryByChoiceTable(PaletteView palette, Pixel* pixels, int32_t count) {
  struct EntryLanes {
    __m512i red, green, blue, index;  // times 64, and the index
  } entries[kChoiceTableMax];
  Channels neighbour_entries[kChoiceTableMax];
  uint32_t color_by_shift[4 * kChoiceTableMax] = {};
  for (int32_t c = 0; c < palette.count; ++c) {
    const PaletteEntry& e = palette.entries[c];
    entries[c] = EntryLanes{W::Splat(e.red * 64), W::Splat(e.green * 64), W::Splat(e.blue * 64), W::Splat(c)};
    neighbour_entries[c] = Channels{W::Splat(e.red), W::Splat(e.green), W::Splat(e.blue)};
    color_by_shift[4 * c] = ColorOf(e);
  }
  const __m512i index_bits = W::Splat(63);
  // Lane i of a step's neighbours: pixel i + 1 (the first vector's last
  // takes the second's first; the second's last, the pixel above the step).
  const __m512i up_one = _mm512_set_epi32(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);

  int32_t k = count - 1;  // the last pixel gets no carry
  uint32_t next_own = LoadPixel(pixels + k);
  int32_t choice = NearestEntry(palette, pixels[k].red, pixels[k].green, pixels[k].blue);
  PutEntry(pixels + k, palette.entries[choice]);
  uint32_t shift = 4 * static_cast<uint32_t>(choice);

  for (; k >= 32; k -= 32) {  // pixels k - 32 .. k - 1, whose neighbours are k - 31 .. k
    Pixel* group = pixels + (k - 32);
    const __m512i first = _mm512_loadu_si512(group);
    const __m512i second = _mm512_loadu_si512(group + 16);
    const __m512i first_up = _mm512_permutex2var_epi32(first, up_one, second);
    const __m512i second_up =
        _mm512_permutex2var_epi32(second, up_one, _mm512_set1_epi32(static_cast<int>(next_own)));
    const Channels self = Split(first, second);
    const Channels neighbour = Split(first_up, second_up);
    // Lane i: 4 bits per choice c of the neighbour, at bit 4c, holding 4
    // times the pixel's choice after it, so one shift and mask walk the chain.
    __m512i packed = _mm512_setzero_si512();
    for (int32_t c = 0; c < palette.count; ++c) {
      const Channels& e = neighbour_entries[c];
      const __m512i red = Clamp255Times64(W::Add(self.red, W::Sub(neighbour.red, e.red)));
      const __m512i green = Clamp255Times64(W::Add(self.green, W::Sub(neighbour.green, e.green)));
      const __m512i blue = Clamp255Times64(W::Add(self.blue, W::Sub(neighbour.blue, e.blue)));
      __m512i least = W::Splat(-1);
      for (int32_t j = 0; j < palette.count; ++j) {
        const __m512i key =
            W::Add(W::Add(W::Abs(W::Sub(red, entries[j].red)), W::Abs(W::Sub(green, entries[j].green))),
                   W::Add(W::Abs(W::Sub(blue, entries[j].blue)), entries[j].index));
        least = W::MinUnsigned(least, key);
      }
      const Unsigned16x32 index = reinterpret_cast<Unsigned16x32>(P::And(least, index_bits));
      packed = _mm512_or_si512(packed, reinterpret_cast<__m512i>(index << static_cast<uint16_t>(4 * c + 2)));
    }
    alignas(64) uint16_t choices_after[32];
    _mm512_store_si512(choices_after, packed);
    next_own = LoadPixel(group);
    for (int i = 31; i >= 0; --i) {
      shift = (choices_after[LaneOf(i)] >> shift) & 15u;
      PutWholePixel(group + i, color_by_shift[shift], LoadPixel(group + i));
    }
  }
  choice = static_cast<int32_t>(shift >> 2);

  CarryPlainHead(palette, pixels, k, choice, next_own);
}

}  // namespace

void CarryChoicesAvx512(PaletteView palette, Pixel* pixels, int32_t count) {
  CarryByChoiceTable(palette, pixels, count);
}

}  // namespace kest
