// The carry mode with AVX2: chains side by side in the lanes of a vector up
// to 64 entries (pixel/generic/carry_lanes.h), a table of choices per
// neighbour choice for tiny palettes, and the shared chains over this
// file's primitives beyond. Compiled with -mavx2 for this file alone.
#include "pixel/reduce_reference.h"
#include "pixel/x86/avx2_primitives.h"
#include "pixel/x86/x86_kernels.h"
// The shared algorithms, over the primitives above.
#include "pixel/generic/carry_chains.h"
#include "pixel/generic/carry_lanes.h"
#include "pixel/generic/choice_windows.h"
#include "pixel/generic/nearest_search.h"

namespace kest {
namespace {

// Carry mode, up to kAcrossPixelsMax entries: 16 chains in the 16-bit
// lanes of a vector (pixel/generic/carry_lanes.h), chain c in lane
// kLaneOfPixel[c]. The entries' channels are picked by pshufb tables:
// entry 16g + i's channel is byte i of both halves of table g, so a lane's
// index (high byte 0x80, which zeroes the high byte) picks the channel of
// its entry, and the colours are put together from the channels picked (two
// gathers a step took longer). The entries are keyed in four running minima
// side by side, so that the minima do not wait on one another.
template <int kGroups>
struct LanesAvx2 {
  static constexpr int kChains = kLanes;
  static constexpr int32_t kSegment = kLaneSegment;

  struct Entries {
    EntryVectors keys[kAcrossPixelsMax];
    int32_t count;
    __m256i red[kGroups];
    __m256i green[kGroups];
    __m256i blue[kGroups];
  };

  // What every chain knows of its previous pixel: that pixel's own colour
  // and its entry's, so that the carry is own - entry.
  struct Chains {
    Channels own;
    Channels entry;
  };

  static void Prepare(PaletteView palette, Entries* e) {
    // Repeated to a multiple of 4, the last entry again (which changes no
    // minimum), for the four minima Step keeps side by side.
    BroadcastEntries(palette, e->keys);
    e->count = (palette.count + 3) / 4 * 4;
    for (int32_t j = palette.count; j < e->count; ++j) e->keys[j] = e->keys[palette.count - 1];
    for (int g = 0; g < kGroups; ++g) {
      alignas(32) uint8_t red[32] = {}, green[32] = {}, blue[32] = {};
      for (int i = 0; i < 16 && 16 * g + i < palette.count; ++i) {
        const PaletteEntry& entry = palette.entries[16 * g + i];
        red[i] = red[i + 16] = entry.red;
        green[i] = green[i + 16] = entry.green;
        blue[i] = blue[i + 16] = entry.blue;
      }
      e->red[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(red));
      e->green[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(green));
      e->blue[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(blue));
    }
  }

  // The channel of each lane's entry `index` from one channel's tables.
  __attribute__((always_inline)) static __m256i PickChannel(const __m256i* table, __m256i index) {
    const __m256i control = _mm256_or_si256(index, _mm256_set1_epi16(static_cast<int16_t>(0x8000)));
    const __m256i bit4 = _mm256_slli_epi16(index, 3);  // to bit 7 of the low byte, for blendv
    const __m256i bit5 = _mm256_slli_epi16(index, 2);
    const __m256i first_group = _mm256_shuffle_epi8(table[0], control);
    if (kGroups == 1) return first_group;
    const __m256i low = _mm256_blendv_epi8(first_group, _mm256_shuffle_epi8(table[1], control), bit4);
    if (kGroups == 2) return low;
    const __m256i high = _mm256_blendv_epi8(_mm256_shuffle_epi8(table[2], control),
                                            _mm256_shuffle_epi8(table[kGroups - 1], control), bit4);
    return _mm256_blendv_epi8(low, high, bit5);
  }

  // Chain 0 starts from the true carry, the others from none.
  static Chains Start(const Carry& carry) {
    const __m256i zero = _mm256_setzero_si256();
    const auto first_lane = [](int value) {
      return _mm256_setr_epi16(static_cast<int16_t>(value), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    };
    return Chains{Channels{first_lane(carry.red), first_lane(carry.green), first_lane(carry.blue)},
                  Channels{zero, zero, zero}};
  }

  // Chain 0 started again from the true carry, the others as they are.
  static void Restart(const Carry& carry, Chains* chains) {
    const __m256i first_lane = _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const Chains start = Start(carry);
    chains->own.red = _mm256_blendv_epi8(chains->own.red, start.own.red, first_lane);
    chains->own.green = _mm256_blendv_epi8(chains->own.green, start.own.green, first_lane);
    chains->own.blue = _mm256_blendv_epi8(chains->own.blue, start.own.blue, first_lane);
    chains->entry.red = _mm256_blendv_epi8(chains->entry.red, start.entry.red, first_lane);
    chains->entry.green = _mm256_blendv_epi8(chains->entry.green, start.entry.green, first_lane);
    chains->entry.blue = _mm256_blendv_epi8(chains->entry.blue, start.entry.blue, first_lane);
  }

  // One pixel of every chain: its query (own colour plus carry, clamped,
  // times 64), the nearest entry's index in each lane, the chains moved on,
  // and the pixels rewritten in chain order (the order of unpack): their
  // entries' colours, byte 3 as read.
  __attribute__((always_inline)) static void Step(const Entries& e, const uint32_t* pixels, Chains* chains,
                                                  uint32_t* colours) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 8));
    const Channels own = SplitPixels(first, second);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i top = _mm256_set1_epi16(255);
    const auto query = [&](__m256i own_channel, __m256i previous_own, __m256i previous_entry) {
      const __m256i sum = _mm256_sub_epi16(_mm256_add_epi16(own_channel, previous_own), previous_entry);
      return _mm256_slli_epi16(_mm256_min_epi16(_mm256_max_epi16(sum, zero), top), 6);
    };
    const Channels q{query(own.red, chains->own.red, chains->entry.red),
                     query(own.green, chains->own.green, chains->entry.green),
                     query(own.blue, chains->own.blue, chains->entry.blue)};
    __m256i least0 = _mm256_set1_epi16(-1), least1 = least0, least2 = least0, least3 = least0;
    for (int32_t j = 0; j < e.count; j += 4) {
      least0 = _mm256_min_epu16(least0, Key(q, e.keys[j]));
      least1 = _mm256_min_epu16(least1, Key(q, e.keys[j + 1]));
      least2 = _mm256_min_epu16(least2, Key(q, e.keys[j + 2]));
      least3 = _mm256_min_epu16(least3, Key(q, e.keys[j + 3]));
    }
    const __m256i best = _mm256_min_epu16(_mm256_min_epu16(least0, least1), _mm256_min_epu16(least2, least3));
    const __m256i index = _mm256_and_si256(best, _mm256_set1_epi16(63));
    const Channels entry{PickChannel(e.red, index), PickChannel(e.green, index), PickChannel(e.blue, index)};
    chains->entry = entry;
    chains->own = own;
    // Green and blue in one word, red in the next: 0xRRGGBB a double word.
    const __m256i green_blue = _mm256_or_si256(_mm256_slli_epi16(entry.green, 8), entry.blue);
    const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    _mm256_store_si256(
        reinterpret_cast<__m256i*>(colours),
        _mm256_or_si256(_mm256_unpacklo_epi16(green_blue, entry.red), _mm256_and_si256(first, fourth)));
    _mm256_store_si256(
        reinterpret_cast<__m256i*>(colours + 8),
        _mm256_or_si256(_mm256_unpackhi_epi16(green_blue, entry.red), _mm256_and_si256(second, fourth)));
  }

  // Chain c's carry out of its segment, if its start was right.
  static void CarriesOut(const Chains& chains, Carry* out) {
    alignas(32) int16_t red[kLanes], green[kLanes], blue[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(red), _mm256_sub_epi16(chains.own.red, chains.entry.red));
    _mm256_store_si256(reinterpret_cast<__m256i*>(green),
                       _mm256_sub_epi16(chains.own.green, chains.entry.green));
    _mm256_store_si256(reinterpret_cast<__m256i*>(blue),
                       _mm256_sub_epi16(chains.own.blue, chains.entry.blue));
    for (int c = 0; c < kLanes; ++c) {
      const int lane = kLaneOfPixel[c];
      out[c] = Carry{red[lane], green[lane], blue[lane]};
    }
  }
};

template <int kGroups>
void CarryInLanesAvx2(PaletteView palette, const CandidateList& whole, uint32_t* saved, Pixel* pixels,
                      int32_t count) {
  auto search = [&whole](int red, int green, int blue) {
    return SearchSlot(whole.blocks, static_cast<uint32_t>(whole.length), Query(red, green, blue));
  };
  CarryInLanes<LanesAvx2<kGroups>>(palette, search, saved, pixels, count);
}

// Carry mode, tiny palettes: the tables of choices per neighbour choice
// (pixel/generic/choice_windows.h), 16 pixels a step, for palettes of
// kCount entries, so that the loops over them unroll.
template <int kCount>
struct ChoiceTablesAvx2 {
  static constexpr int32_t kStep = 16;

  explicit ChoiceTablesAvx2(PaletteView palette) {
    BroadcastEntries(palette, entries);
    for (int32_t c = 0; c < palette.count; ++c) {
      const PaletteEntry& e = palette.entries[c];
      neighbour_entries[c] =
          Channels{_mm256_set1_epi16(e.red), _mm256_set1_epi16(e.green), _mm256_set1_epi16(e.blue)};
      colours[c] = ColorOf(e);
    }
  }

  // Entry c's colour at bytes 4c .. 4c + 3 of `colours`, picked by pshufb
  // with the shift (4c) plus the byte's place; byte 3 from the pixel.
  void Put(Pixel* pixels, const uint8_t* shifts, int32_t length) const {
    const __m256i table =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colours)));
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,  //
                                            4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7);
    const __m256i places = _mm256_set1_epi32(0x03020100);
    const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    for (int32_t p = 0; p < length; p += 8) {
      int64_t eight;
      std::memcpy(&eight, shifts + p, sizeof eight);
      const __m256i bytes = _mm256_shuffle_epi8(_mm256_set1_epi64x(eight), spread);
      const __m256i colour = _mm256_shuffle_epi8(table, _mm256_add_epi8(bytes, places));
      __m256i* at = reinterpret_cast<__m256i*>(pixels + p);
      const __m256i own = _mm256_loadu_si256(at);
      _mm256_storeu_si256(at, _mm256_or_si256(colour, _mm256_and_si256(own, fourth)));
    }
  }

  // Lane i: 4 bits per choice c of the neighbour, at bit 4c, holding 4 times
  // the pixel's choice after it; stored in pixel order.
  __attribute__((always_inline)) void operator()(const Pixel* step, uint32_t above, uint16_t* tables) const {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step + 8));
    // Each pixel's neighbour is the next pixel up; the one above the step
    // may be rewritten already, its colour as read is `above`.
    const __m256i up_one = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 0);
    const __m256i first_up = _mm256_permutevar8x32_epi32(first, up_one);
    const __m256i second_up = _mm256_permutevar8x32_epi32(second, up_one);
    const Channels self = SplitPixels(first, second);
    const Channels neighbour =
        SplitPixels(_mm256_blend_epi32(first_up, second_up, 0x80),
                    _mm256_blend_epi32(second_up, _mm256_set1_epi32(static_cast<int>(above)), 0x80));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i top = _mm256_set1_epi16(255);
    // Own plus neighbour once; each choice of the neighbour takes its entry off.
    const Channels both{_mm256_add_epi16(self.red, neighbour.red),
                        _mm256_add_epi16(self.green, neighbour.green),
                        _mm256_add_epi16(self.blue, neighbour.blue)};
    const auto adjusted = [&](__m256i both_channel, __m256i entry_channel) {
      const __m256i sum = _mm256_sub_epi16(both_channel, entry_channel);
      return _mm256_slli_epi16(_mm256_min_epi16(_mm256_max_epi16(sum, zero), top), 6);
    };
    __m256i packed = zero;
#pragma GCC unroll 4
    for (int c = 0; c < kCount; ++c) {
      const Channels& e = neighbour_entries[c];
      const Channels query{adjusted(both.red, e.red), adjusted(both.green, e.green),
                           adjusted(both.blue, e.blue)};
      __m256i best = _mm256_set1_epi16(-1);
#pragma GCC unroll 4
      for (int j = 0; j < kCount; ++j) best = _mm256_min_epu16(best, Key(query, entries[j]));
      const __m256i index = _mm256_and_si256(best, _mm256_set1_epi16(63));
      packed = _mm256_or_si256(packed, _mm256_slli_epi16(index, 4 * c + 2));
    }
    // From the order of packus (kLaneOfPixel) to pixel order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(tables), _mm256_permute4x64_epi64(packed, 0xD8));
  }

  EntryVectors entries[kChoiceTableMax];
  Channels neighbour_entries[kCount];
  uint32_t colours[kChoiceTableMax] = {};
};

}  // namespace

void CarryChoicesAvx2(PaletteView palette, Pixel* pixels, int32_t count) {
  CarryByChoiceTables<ChoiceTablesAvx2>(palette, pixels, count);
}

void CarryLanesAvx2(PaletteView palette, const CandidateList& whole, uint32_t* saved, Pixel* pixels,
                    int32_t count) {
  const int32_t groups = (palette.count + 15) / 16;
  if (groups == 1) {
    CarryInLanesAvx2<1>(palette, whole, saved, pixels, count);
  } else if (groups == 2) {
    CarryInLanesAvx2<2>(palette, whole, saved, pixels, count);
  } else {
    CarryInLanesAvx2<4>(palette, whole, saved, pixels, count);
  }
}

void CarrySegmentsAvx2(CandidateGrid* grid, uint32_t* saved, Pixel* pixels, int32_t count) {
  CarrySegments(grid, saved, pixels, count);
}

}  // namespace kest
