// The carry mode with AVX-512: for tiny palettes (up to kChoiceTableMax
// entries) the AVX2 set's table of choices per neighbour choice
// (pixel/x86/reduce_carry_avx2.cpp), 32 pixels a step in 16-bit lanes; up
// to kAcrossPixelsMax entries 32 chains in the 16-bit lanes of a vector
// (pixel/generic/carry_lanes.h). Compiled with the AVX-512 flags for this
// file alone.
#include <immintrin.h>

#include <algorithm>

#include "pixel/generic/choice_windows.h"
#include "pixel/generic/whole_pixels.h"
#include "pixel/kernel_limits.h"
#include "pixel/reduce_reference.h"
#include "pixel/x86/avx2_primitives.h"
#include "pixel/x86/avx512_primitives.h"
#include "pixel/x86/x86_kernels.h"
// The one-colour search of the mends and the walks by runs, over the AVX2
// primitives above; then the lanes.
#include "pixel/generic/carry_lanes.h"

namespace kest {
namespace {

using W = Lanes16Avx512;
using P = Lanes32Avx512;

// The channels of 32 pixels in 16-bit lanes: in each 128-bit quarter q the
// first vector's pixels 4q..4q+3, then the second's (the order of packus).
struct WideChannels {
  __m512i red;
  __m512i green;
  __m512i blue;
};

inline __m512i PackChannel(__m512i first, __m512i second) {
  return _mm512_mask_packus_epi32(_mm512_setzero_si512(), 0xFFFFFFFFu, first, second);
}

inline WideChannels Split(__m512i first, __m512i second) {
  const __m512i byte = _mm512_set1_epi32(0xFF);
  return WideChannels{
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

// Carry mode, tiny palettes: the tables of choices per neighbour choice
// (pixel/generic/choice_windows.h), 32 pixels a step in 16-bit lanes, for
// palettes of kCount entries, so that the loops over them unroll.
template <int kCount>
struct ChoiceTablesAvx512 {
  static constexpr int32_t kStep = 32;

  explicit ChoiceTablesAvx512(PaletteView palette) {
    for (int32_t c = 0; c < palette.count; ++c) {
      const PaletteEntry& e = palette.entries[c];
      entries[c] =
          EntryLanes{W::Splat(e.red * 64), W::Splat(e.green * 64), W::Splat(e.blue * 64), W::Splat(c)};
      neighbour_entries[c] = WideChannels{W::Splat(e.red), W::Splat(e.green), W::Splat(e.blue)};
      colours[c] = ColorOf(e);
    }
  }

  // Entry c's colour at bytes 4c .. 4c + 3 of `colours`, picked by vpshufb
  // with the shift (4c) plus the byte's place; byte 3 from the pixel. (The
  // masked forms: GCC 12 warns of the plain ones' undefined sources.)
  void Put(Pixel* pixels, const uint8_t* shifts, int32_t length) const {
    const __m512i table =
        _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours)));
    const __m512i places = _mm512_set1_epi32(0x03020100);
    const __m512i fourth = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    for (int32_t p = 0; p < length; p += 16) {
      const __m512i shift =
          _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(shifts + p)));
      // The shift in every byte of its pixel's word, plus the byte's place.
      const __m512i bytes =
          _mm512_add_epi32(_mm512_mullo_epi32(shift, _mm512_set1_epi32(0x01010101)), places);
      const __m512i colour = _mm512_shuffle_epi8(table, bytes);
      const __m512i own = _mm512_loadu_si512(pixels + p);
      _mm512_storeu_si512(pixels + p, _mm512_ternarylogic_epi32(colour, own, fourth, 0xF8));
    }
  }

  // Lane i: 4 bits per choice c of the neighbour, at bit 4c, holding 4 times
  // the pixel's choice after it; stored in pixel order.
  __attribute__((always_inline)) void operator()(const Pixel* step, uint32_t above, uint16_t* tables) const {
    // Lane i of a step's neighbours: pixel i + 1 (the first vector's last
    // takes the second's first; the second's last, the pixel above the step).
    const __m512i up_one = _mm512_set_epi32(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m512i first = _mm512_loadu_si512(step);
    const __m512i second = _mm512_loadu_si512(step + 16);
    const __m512i first_up = _mm512_permutex2var_epi32(first, up_one, second);
    const __m512i second_up =
        _mm512_permutex2var_epi32(second, up_one, _mm512_set1_epi32(static_cast<int>(above)));
    const WideChannels self = Split(first, second);
    const WideChannels neighbour = Split(first_up, second_up);
    // Own plus neighbour once; each choice of the neighbour takes its entry off.
    const WideChannels both{W::Add(self.red, neighbour.red), W::Add(self.green, neighbour.green),
                            W::Add(self.blue, neighbour.blue)};
    __m512i packed = _mm512_setzero_si512();
#pragma GCC unroll 4
    for (int c = 0; c < kCount; ++c) {
      const WideChannels& e = neighbour_entries[c];
      const __m512i red = Clamp255Times64(W::Sub(both.red, e.red));
      const __m512i green = Clamp255Times64(W::Sub(both.green, e.green));
      const __m512i blue = Clamp255Times64(W::Sub(both.blue, e.blue));
      __m512i least = W::Splat(-1);
#pragma GCC unroll 4
      for (int j = 0; j < kCount; ++j) {
        const __m512i key =
            W::Add(W::Add(W::Abs(W::Sub(red, entries[j].red)), W::Abs(W::Sub(green, entries[j].green))),
                   W::Add(W::Abs(W::Sub(blue, entries[j].blue)), entries[j].index));
        least = W::MinUnsigned(least, key);
      }
      const Unsigned16x32 index = reinterpret_cast<Unsigned16x32>(P::And(least, W::Splat(63)));
      packed = _mm512_or_si512(packed, reinterpret_cast<__m512i>(index << static_cast<uint16_t>(4 * c + 2)));
    }
    // From the lanes of LaneOf to pixel order: each 128-bit part holds four
    // pixels of the first vector, then four of the second.
    // (The masked form: GCC 12 warns of the plain one's undefined source.)
    const __m512i pixel_order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    _mm512_storeu_si512(tables, _mm512_maskz_permutexvar_epi64(0xFF, pixel_order, packed));
  }

  struct EntryLanes {
    __m512i red, green, blue, index;  // times 64, and the index
  };
  EntryLanes entries[kCount];
  WideChannels neighbour_entries[kCount];
  uint32_t colours[kChoiceTableMax] = {};
};

// Carry mode, up to kAcrossPixelsMax entries: kWideLanes chains in the
// 16-bit lanes of a vector, chain c in lane LaneOf(c). Each step keys every
// entry in four running minima side by side (the entries repeated to a
// multiple of four, the last one again, which changes no minimum), so that
// the minima do not wait on one another; the entries' channels are picked
// by vpermt2w from tables of 64 words, and the colours put together from
// them.
struct LanesAvx512 {
  static constexpr int kChains = kWideLanes;
  static constexpr int32_t kSegment = kWideLaneSegment;

  struct Entries {
    struct {
      __m512i red, green, blue, index;  // times 64, and the index
    } keys[kAcrossPixelsMax];
    int32_t count;                      // a multiple of 4
    __m512i red[2], green[2], blue[2];  // entry j's channel in word j % 32 of [j / 32]
  };

  struct Chains {
    WideChannels own;
    WideChannels entry;
  };

  static void Prepare(PaletteView palette, Entries* e) {
    e->count = (palette.count + 3) / 4 * 4;
    for (int32_t j = 0; j < e->count; ++j) {
      const int32_t i = std::min(j, palette.count - 1);
      const PaletteEntry& entry = palette.entries[i];
      e->keys[j] = {W::Splat(entry.red * 64), W::Splat(entry.green * 64), W::Splat(entry.blue * 64),
                    W::Splat(i)};
    }
    alignas(64) uint16_t red[kAcrossPixelsMax] = {}, green[kAcrossPixelsMax] = {},
                         blue[kAcrossPixelsMax] = {};
    for (int32_t j = 0; j < palette.count; ++j) {
      red[j] = palette.entries[j].red;
      green[j] = palette.entries[j].green;
      blue[j] = palette.entries[j].blue;
    }
    for (int h = 0; h < 2; ++h) {
      e->red[h] = _mm512_load_si512(red + 32 * h);
      e->green[h] = _mm512_load_si512(green + 32 * h);
      e->blue[h] = _mm512_load_si512(blue + 32 * h);
    }
  }

  // Chain 0 starts from the true carry, the others from none.
  static Chains Start(const Carry& carry) {
    const __m512i zero = _mm512_setzero_si512();
    const auto first_lane = [](int value) { return _mm512_maskz_set1_epi16(1, static_cast<int16_t>(value)); };
    return Chains{WideChannels{first_lane(carry.red), first_lane(carry.green), first_lane(carry.blue)},
                  WideChannels{zero, zero, zero}};
  }

  // Chain 0 started again from the true carry, the others as they are.
  static void Restart(const Carry& carry, Chains* chains) {
    const Chains start = Start(carry);
    chains->own.red = _mm512_mask_mov_epi16(chains->own.red, 1, start.own.red);
    chains->own.green = _mm512_mask_mov_epi16(chains->own.green, 1, start.own.green);
    chains->own.blue = _mm512_mask_mov_epi16(chains->own.blue, 1, start.own.blue);
    chains->entry.red = _mm512_mask_mov_epi16(chains->entry.red, 1, start.entry.red);
    chains->entry.green = _mm512_mask_mov_epi16(chains->entry.green, 1, start.entry.green);
    chains->entry.blue = _mm512_mask_mov_epi16(chains->entry.blue, 1, start.entry.blue);
  }

  __attribute__((always_inline)) static __m512i Key(const WideChannels& q, const Entries& e, int32_t j) {
    return W::Add(W::Add(W::Abs(W::Sub(q.red, e.keys[j].red)), W::Abs(W::Sub(q.green, e.keys[j].green))),
                  W::Add(W::Abs(W::Sub(q.blue, e.keys[j].blue)), e.keys[j].index));
  }

  // One pixel of every chain: its query (own colour plus carry, clamped,
  // times 64), the nearest entry's index in each lane, the chains moved on,
  // and the pixels rewritten in chain order (the order of unpack): their
  // entries' colours, byte 3 as read.
  __attribute__((always_inline)) static void Step(const Entries& e, const uint32_t* pixels, Chains* chains,
                                                  uint32_t* colours) {
    const __m512i first = _mm512_loadu_si512(pixels);
    const __m512i second = _mm512_loadu_si512(pixels + 16);
    const WideChannels own = Split(first, second);
    const auto query = [](__m512i own_channel, __m512i previous_own, __m512i previous_entry) {
      return Clamp255Times64(W::Sub(W::Add(own_channel, previous_own), previous_entry));
    };
    const WideChannels q{query(own.red, chains->own.red, chains->entry.red),
                         query(own.green, chains->own.green, chains->entry.green),
                         query(own.blue, chains->own.blue, chains->entry.blue)};
    __m512i least0 = W::Splat(-1), least1 = least0, least2 = least0, least3 = least0;
    for (int32_t j = 0; j < e.count; j += 4) {
      least0 = W::MinUnsigned(least0, Key(q, e, j));
      least1 = W::MinUnsigned(least1, Key(q, e, j + 1));
      least2 = W::MinUnsigned(least2, Key(q, e, j + 2));
      least3 = W::MinUnsigned(least3, Key(q, e, j + 3));
    }
    const __m512i best = W::MinUnsigned(W::MinUnsigned(least0, least1), W::MinUnsigned(least2, least3));
    const __m512i index = P::And(best, W::Splat(63));
    const WideChannels entry{_mm512_permutex2var_epi16(e.red[0], index, e.red[1]),
                             _mm512_permutex2var_epi16(e.green[0], index, e.green[1]),
                             _mm512_permutex2var_epi16(e.blue[0], index, e.blue[1])};
    chains->entry = entry;
    chains->own = own;
    // Green and blue in one word, red in the next: 0xRRGGBB a double word.
    const __m512i green_blue = _mm512_or_si512(W::ShiftLeft<8>(entry.green), entry.blue);
    const __m512i fourth = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    // (a & b) | c: byte 3 of the pixel read with the entry's colour.
    constexpr int kAndOr = 0xEA;
    _mm512_storeu_si512(colours, _mm512_ternarylogic_epi32(
                                     first, fourth, _mm512_unpacklo_epi16(green_blue, entry.red), kAndOr));
    _mm512_storeu_si512(
        colours + 16,
        _mm512_ternarylogic_epi32(second, fourth, _mm512_unpackhi_epi16(green_blue, entry.red), kAndOr));
  }

  // Chain c's carry out of its segment, if its start was right.
  static void CarriesOut(const Chains& chains, Carry* out) {
    alignas(64) int16_t red[kChains], green[kChains], blue[kChains];
    _mm512_store_si512(red, W::Sub(chains.own.red, chains.entry.red));
    _mm512_store_si512(green, W::Sub(chains.own.green, chains.entry.green));
    _mm512_store_si512(blue, W::Sub(chains.own.blue, chains.entry.blue));
    for (int c = 0; c < kChains; ++c) out[c] = Carry{red[LaneOf(c)], green[LaneOf(c)], blue[LaneOf(c)]};
  }
};

}  // namespace

void CarryChoicesAvx512(PaletteView palette, Pixel* pixels, int32_t count) {
  CarryByChoiceTables<ChoiceTablesAvx512>(palette, pixels, count);
}

void CarryLanesAvx512(PaletteView palette, const CandidateList& whole, uint32_t* saved, Pixel* pixels,
                      int32_t count) {
  auto search = [&whole](int red, int green, int blue) {
    return SearchSlot(whole.blocks, static_cast<uint32_t>(whole.length), Query(red, green, blue));
  };
  CarryInLanes<LanesAvx512>(palette, search, saved, pixels, count);
}

}  // namespace kest
