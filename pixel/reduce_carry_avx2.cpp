// ReduceCarry with AVX2. The chain from pixel to pixel is sequential, so
// the work is split into segments whose chains run side by side (16 in the
// lanes of one vector up to 64 entries, 4 interleaved beyond), each segment
// then walked again from its true incoming carry until it meets its first
// run; tiny palettes use a table of choices per neighbour choice instead.
#include "pixel/reduce_vector.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cstdlib>

#include "pixel/avx2_blocks.h"
#include "pixel/carry_chains.h"
#include "pixel/reduce_kernels.h"

namespace kest {
namespace {

// Up to this many entries, the carry mode first finds, for each pixel and
// each choice its neighbour could make, the pixel's own choice.
constexpr int32_t kChoiceTableMax = 4;
// From this many entries on, the carry mode searches the grid's candidates.
constexpr int32_t kCarryGridMin = 100;

// Carry mode, one pixel after the other; each search across entries, through
// the grid when `use_cells`.
void CarryBySearch(CandidateGrid* grid, bool use_cells, Pixel* pixels, int32_t count) {
  const PaletteEntry* entries = grid->palette.entries;
  int carry_red = 0;
  int carry_green = 0;
  int carry_blue = 0;
  for (int32_t k = count - 1; k >= 0; --k) {
    Pixel& p = pixels[k];
    const int red = p.red;
    const int green = p.green;
    const int blue = p.blue;
    const int query_red = Clamp(red + carry_red);
    const int query_green = Clamp(green + carry_green);
    const int query_blue = Clamp(blue + carry_blue);
    // In the whole-palette list an entry's position is its index.
    const int32_t j = use_cells ? FindInGrid(grid, query_red, query_green, query_blue)
                                : SearchSlot(grid->whole.blocks, static_cast<uint32_t>(grid->whole.length),
                                             Query(query_red, query_green, query_blue));
    const PaletteEntry& e = entries[j];
    carry_red = red - e.red;
    carry_green = green - e.green;
    carry_blue = blue - e.blue;
    PutEntry(&p, e);
  }
}

// Carry mode, up to 64 entries: 16 segments of kLaneSegment pixels, one
// chain per 16-bit lane, each step searching 16 pixels, one of each chain,
// against every entry; then each segment but the first is walked again from
// its true carry, as in CarryInSegments. `saved` holds the window's pixels as
// they were, step by step: saved[16 * t + c] is step t of chain c.
constexpr int kLanes = 16;
constexpr int32_t kLaneSegment = 512;

// Pixels a window of side-by-side chains keeps as they were.
constexpr int32_t kSavedPixels = std::max(kChains * kSegment, kLanes* kLaneSegment);

// Chain c sits in 16-bit lane kLaneOfChain[c] (the order of packus).
constexpr int kLaneOfChain[kLanes] = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15};

template <int kGroups>
void CarryInLanes(PaletteView palette, const CandidateList& whole, uint32_t* saved, Pixel* pixels,
                  int32_t count) {
  EntryVectors entries[kAcrossPixelsMax];
  BroadcastEntries(palette, entries);
  // Entry 16g + i's channels as byte i of both halves of table g; pshufb
  // with a lane's index (high byte 0x80, so the high byte comes out 0) gives
  // the lane the channel of its entry.
  __m256i red_table[kGroups], green_table[kGroups], blue_table[kGroups];
  for (int g = 0; g < kGroups; ++g) {
    alignas(32) uint8_t red_bytes[32] = {}, green_bytes[32] = {}, blue_bytes[32] = {};
    for (int i = 0; i < 16 && 16 * g + i < palette.count; ++i) {
      const PaletteEntry& e = palette.entries[16 * g + i];
      red_bytes[i] = red_bytes[i + 16] = e.red;
      green_bytes[i] = green_bytes[i + 16] = e.green;
      blue_bytes[i] = blue_bytes[i + 16] = e.blue;
    }
    red_table[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(red_bytes));
    green_table[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(green_bytes));
    blue_table[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(blue_bytes));
  }
  alignas(32) uint32_t colors[kAcrossPixelsMax] = {};
  for (int32_t j = 0; j < palette.count; ++j) colors[j] = ColorOf(palette.entries[j]);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i top = _mm256_set1_epi16(255);
  const __m256i index_bits = _mm256_set1_epi16(63);
  const __m256i high_zero = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const auto search = [&](int red, int green, int blue) {
    return SearchSlot(whole.blocks, static_cast<uint32_t>(whole.length), Query(red, green, blue));
  };

  constexpr int32_t kWindow = kLanes * kLaneSegment;
  Carry carry{0, 0, 0};
  int32_t done = count;  // pixels done .. count - 1 are rewritten
  while (done >= kWindow) {
    // Chain c walks pixels done - c * kLaneSegment - 1 downward.
    Pixel* const window_top = pixels + done - 1;
    for (int32_t t = 0; t < kLaneSegment; ++t) {
      for (int c = 0; c < kLanes; ++c) saved[kLanes * t + c] = LoadPixel(window_top - c * kLaneSegment - t);
    }
    // The pixel after each chain's pixel: its own colour and its entry's.
    // Chain 0 starts from the true carry, the others from none.
    __m256i next_red =
        _mm256_setr_epi16(static_cast<int16_t>(carry.red), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    __m256i next_green =
        _mm256_setr_epi16(static_cast<int16_t>(carry.green), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    __m256i next_blue =
        _mm256_setr_epi16(static_cast<int16_t>(carry.blue), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    __m256i entry_red = zero, entry_green = zero, entry_blue = zero;
    for (int32_t t = 0; t < kLaneSegment; ++t) {
      const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(saved + kLanes * t));
      const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(saved + kLanes * t + 8));
      const Channels own = SplitPixels(first, second);
      const auto query = [&](__m256i own_channel, __m256i next_channel, __m256i entry_channel) {
        const __m256i sum = _mm256_sub_epi16(_mm256_add_epi16(own_channel, next_channel), entry_channel);
        return _mm256_slli_epi16(_mm256_min_epi16(_mm256_max_epi16(sum, zero), top), 6);
      };
      const Channels q{query(own.red, next_red, entry_red), query(own.green, next_green, entry_green),
                       query(own.blue, next_blue, entry_blue)};
      const __m256i index = _mm256_and_si256(NearestKeys(q, entries, palette.count), index_bits);
      const __m256i control = _mm256_or_si256(index, high_zero);
      const __m256i bit4 = _mm256_slli_epi16(index, 3);  // to bit 7 of the low byte, for blendv
      const __m256i bit5 = _mm256_slli_epi16(index, 2);
      const auto pick = [&](const __m256i* table) {
        const __m256i first_group = _mm256_shuffle_epi8(table[0], control);
        if (kGroups == 1) return first_group;
        const __m256i low = _mm256_blendv_epi8(first_group, _mm256_shuffle_epi8(table[1], control), bit4);
        if (kGroups == 2) return low;
        const __m256i high = _mm256_blendv_epi8(_mm256_shuffle_epi8(table[2], control),
                                                _mm256_shuffle_epi8(table[kGroups - 1], control), bit4);
        return _mm256_blendv_epi8(low, high, bit5);
      };
      entry_red = pick(red_table);
      entry_green = pick(green_table);
      entry_blue = pick(blue_table);
      next_red = own.red;
      next_green = own.green;
      next_blue = own.blue;

      const __m256i first_index = _mm256_unpacklo_epi16(index, zero);
      const __m256i second_index = _mm256_unpackhi_epi16(index, zero);
      alignas(32) uint32_t out[kLanes];
      _mm256_store_si256(
          reinterpret_cast<__m256i*>(out),
          _mm256_or_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(colors), first_index, 4),
                          _mm256_and_si256(first, fourth)));
      _mm256_store_si256(
          reinterpret_cast<__m256i*>(out + 8),
          _mm256_or_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(colors), second_index, 4),
                          _mm256_and_si256(second, fourth)));
      for (int c = 0; c < kLanes; ++c) std::memcpy(window_top - c * kLaneSegment - t, &out[c], sizeof out[c]);
    }
    // What each chain passes on below its segment, if its start was right.
    alignas(32) int16_t carry_red[kLanes], carry_green[kLanes], carry_blue[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(carry_red), _mm256_sub_epi16(next_red, entry_red));
    _mm256_store_si256(reinterpret_cast<__m256i*>(carry_green), _mm256_sub_epi16(next_green, entry_green));
    _mm256_store_si256(reinterpret_cast<__m256i*>(carry_blue), _mm256_sub_epi16(next_blue, entry_blue));
    Carry passed{carry_red[0], carry_green[0], carry_blue[0]};  // chain 0's start was right
    for (int c = 1; c < kLanes; ++c) {
      const int lane = kLaneOfChain[c];
      Carry fixed = passed;
      int32_t t = 0;
      for (; t < kLaneSegment; ++t) {
        const uint32_t own = saved[kLanes * t + c];
        const PaletteEntry& e = CarryStep(search, palette.entries, own, &fixed);
        Pixel* pixel = window_top - c * kLaneSegment - t;
        if (pixel->red == e.red && pixel->green == e.green && pixel->blue == e.blue) break;
        WriteEntry(pixel, e, own);
      }
      // Walked to the end: the carry out is the new walk's; else the chain's.
      passed = t == kLaneSegment ? fixed : Carry{carry_red[lane], carry_green[lane], carry_blue[lane]};
    }
    carry = passed;
    done -= kWindow;
  }
  for (int32_t k = done - 1; k >= 0; --k) {
    const uint32_t own = LoadPixel(pixels + k);
    WriteEntry(pixels + k, CarryStep(search, palette.entries, own, &carry), own);
  }
}

// Carry mode, tiny palettes. A pixel's carry depends only on its neighbour's
// own colour and choice, so for 16 pixels at a time the choice of each pixel
// under each possible choice of its neighbour is found in vectors; the
// sequential walk then only looks the choices up.
void CarryByChoiceTable(PaletteView palette, Pixel* pixels, int32_t count) {
  EntryVectors entries[kChoiceTableMax];
  BroadcastEntries(palette, entries);
  Channels neighbour_entries[kChoiceTableMax];
  for (int32_t c = 0; c < palette.count; ++c) {
    const PaletteEntry& e = palette.entries[c];
    neighbour_entries[c] =
        Channels{_mm256_set1_epi16(e.red), _mm256_set1_epi16(e.green), _mm256_set1_epi16(e.blue)};
  }
  const __m256i zero = _mm256_setzero_si256();
  const __m256i top = _mm256_set1_epi16(255);
  const __m256i index_bits = _mm256_set1_epi16(63);
  uint32_t color_by_shift[4 * kChoiceTableMax] = {};
  for (int32_t c = 0; c < palette.count; ++c) color_by_shift[4 * c] = ColorOf(palette.entries[c]);

  int32_t k = count - 1;  // the last pixel gets no carry
  uint32_t next_own = LoadPixel(pixels + k);
  int32_t choice = NearestEntry(palette, pixels[k].red, pixels[k].green, pixels[k].blue);
  PutEntry(pixels + k, palette.entries[choice]);
  uint32_t shift = 4 * static_cast<uint32_t>(choice);

  for (; k >= 16; k -= 16) {  // pixels k - 16 .. k - 1, whose neighbours are k - 15 .. k
    Pixel* group = pixels + (k - 16);
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(group));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(group + 8));
    // Each pixel's neighbour is the next pixel up; the one above the group
    // was rewritten already, its colour is kept in `next_own`.
    const __m256i up_one = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 0);
    const __m256i first_up = _mm256_permutevar8x32_epi32(first, up_one);
    const __m256i second_up = _mm256_permutevar8x32_epi32(second, up_one);
    const Channels self = SplitPixels(first, second);
    const Channels neighbour =
        SplitPixels(_mm256_blend_epi32(first_up, second_up, 0x80),
                    _mm256_blend_epi32(second_up, _mm256_set1_epi32(static_cast<int>(next_own)), 0x80));
    // Lane i: 4 bits per choice c of the neighbour, at bit 4c, holding 4 times
    // the pixel's choice after it, so one shift and mask walk the chain.
    __m256i packed = zero;
    for (int32_t c = 0; c < palette.count; ++c) {
      const Channels& e = neighbour_entries[c];
      const auto adjusted = [&](__m256i own_channel, __m256i neighbour_channel, __m256i entry_channel) {
        const __m256i sum = _mm256_add_epi16(own_channel, _mm256_sub_epi16(neighbour_channel, entry_channel));
        return _mm256_slli_epi16(_mm256_min_epi16(_mm256_max_epi16(sum, zero), top), 6);
      };
      const Channels query{adjusted(self.red, neighbour.red, e.red),
                           adjusted(self.green, neighbour.green, e.green),
                           adjusted(self.blue, neighbour.blue, e.blue)};
      const __m256i index = _mm256_and_si256(NearestKeys(query, entries, palette.count), index_bits);
      packed = _mm256_or_si256(packed, _mm256_sll_epi16(index, _mm_cvtsi32_si128(4 * c + 2)));
    }
    alignas(32) uint16_t choices_after[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(choices_after), packed);
    next_own = LoadPixel(group);
    // Lanes are in packus order: pixel p sits in lane kLaneOf[p].
    static constexpr int kLaneOf[16] = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15};
    for (int i = 15; i >= 0; --i) {
      shift = (choices_after[kLaneOf[i]] >> shift) & 15u;
      // Whole pixel: the new colour with byte 3 as it was.
      const uint32_t pixel = color_by_shift[shift] | (LoadPixel(group + i) & 0xFF000000u);
      std::memcpy(group + i, &pixel, sizeof pixel);
    }
  }
  choice = static_cast<int32_t>(shift >> 2);

  for (int32_t i = k - 1; i >= 0; --i) {
    const uint32_t own = LoadPixel(pixels + i);
    const PaletteEntry& before = palette.entries[choice];
    const int carry_red = static_cast<int>(next_own >> 16 & 0xFF) - before.red;
    const int carry_green = static_cast<int>(next_own >> 8 & 0xFF) - before.green;
    const int carry_blue = static_cast<int>(next_own & 0xFF) - before.blue;
    choice = NearestEntry(palette, Clamp(static_cast<int>(own >> 16 & 0xFF) + carry_red),
                          Clamp(static_cast<int>(own >> 8 & 0xFF) + carry_green),
                          Clamp(static_cast<int>(own & 0xFF) + carry_blue));
    PutEntry(pixels + i, palette.entries[choice]);
    next_own = own;
  }
}

}  // namespace

void ReduceCarryAvx2(PaletteView palette, PixelImage image) {
  const int32_t count = PixelCount(image.width, image.height);
  if (count <= 0) return;
  if (palette.count <= kChoiceTableMax) {
    CarryByChoiceTable(palette, image.pixels, count);
    return;
  }
  const bool use_cells = palette.count >= kCarryGridMin;
  CandidateGrid grid;
  if (palette.count > kMaxVectorPalette || !CreateCandidateGrid(palette, use_cells, &grid)) {
    ReduceCarry(palette, image);
    return;
  }
  uint32_t* saved = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * kSavedPixels));
  if (saved != nullptr && palette.count <= kAcrossPixelsMax) {
    const int32_t groups = (palette.count + 15) / 16;
    if (groups == 1) {
      CarryInLanes<1>(palette, grid.whole, saved, image.pixels, count);
    } else if (groups == 2) {
      CarryInLanes<2>(palette, grid.whole, saved, image.pixels, count);
    } else {
      CarryInLanes<4>(palette, grid.whole, saved, image.pixels, count);
    }
    std::free(saved);
    DestroyCandidateGrid(&grid);
    return;
  }
  if (saved != nullptr) {
    if (use_cells) {
      CarryInSegments(
          palette, [&](int red, int green, int blue) { return FindInGrid(&grid, red, green, blue); }, saved,
          image.pixels, count);
    } else {
      const CandidateList whole = grid.whole;
      // In the whole-palette list an entry's position is its index.
      CarryInSegments(
          palette,
          [&](int red, int green, int blue) {
            return SearchSlot(whole.blocks, static_cast<uint32_t>(whole.length), Query(red, green, blue));
          },
          saved, image.pixels, count);
    }
    std::free(saved);
    DestroyCandidateGrid(&grid);
    return;
  }
  CarryBySearch(&grid, use_cells, image.pixels, count);  // no room for the side-by-side chains
  DestroyCandidateGrid(&grid);
}

}  // namespace kest

#endif
