// ReduceNearest and ReduceCarry with AVX2. Compiled with -mavx2 on this file
// alone; everything here is internal to it, so no function built for AVX2
// can stand in for a baseline one at link time.
#include "pixel/reduce_vector.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "pixel/candidate_grid.h"
#include "pixel/reduce_kernels.h"

namespace kest {
namespace {

// Up to this many entries, every entry is tried for 16 pixels at a time; the
// key (distance times 64 plus entry index) leaves 6 bits for the index.
constexpr int32_t kAcrossPixelsMax = 64;
// From this many entries on, each 16 pixels try only the entries that can be
// nearest to some colour of the box around them.
constexpr int32_t kBoxPruningMin = 48;
// Up to this many entries, the carry mode first finds, for each pixel and
// each choice its neighbour could make, the pixel's own choice.
constexpr int32_t kChoiceTableMax = 4;
// From this many entries on, the carry mode searches the grid's candidates.
constexpr int32_t kCarryGridMin = 100;

// One entry in every 16-bit lane: channels times 64, and its index.
struct EntryVectors {
  __m256i red;
  __m256i green;
  __m256i blue;
  __m256i index;
};

// Channels of 16 pixels in 16-bit lanes. Lanes 0-3 and 8-11 hold the first
// vector's pixels, 4-7 and 12-15 the second's (the order of packus).
struct Channels {
  __m256i red;
  __m256i green;
  __m256i blue;
};

uint32_t LoadPixel(const Pixel* pixel) {
  uint32_t value;
  std::memcpy(&value, pixel, sizeof value);
  return value;
}

void PutEntry(Pixel* pixel, const PaletteEntry& entry) {
  pixel->blue = entry.blue;
  pixel->green = entry.green;
  pixel->red = entry.red;
}

uint32_t ColorOf(const PaletteEntry& e) {
  return static_cast<uint32_t>(e.blue) | static_cast<uint32_t>(e.green) << 8 |
         static_cast<uint32_t>(e.red) << 16;
}

int Clamp(int value) { return std::min(std::max(value, 0), 255); }

void BroadcastEntries(PaletteView palette, EntryVectors* vectors) {
  for (int32_t j = 0; j < palette.count; ++j) {
    const PaletteEntry& e = palette.entries[j];
    vectors[j].red = _mm256_set1_epi16(static_cast<int16_t>(e.red * 64));
    vectors[j].green = _mm256_set1_epi16(static_cast<int16_t>(e.green * 64));
    vectors[j].blue = _mm256_set1_epi16(static_cast<int16_t>(e.blue * 64));
    vectors[j].index = _mm256_set1_epi16(static_cast<int16_t>(j));
  }
}

Channels SplitPixels(__m256i first, __m256i second) {
  const __m256i low = _mm256_set1_epi32(0xFF);
  Channels c;
  c.blue = _mm256_packus_epi32(_mm256_and_si256(first, low), _mm256_and_si256(second, low));
  c.green = _mm256_packus_epi32(_mm256_and_si256(_mm256_srli_epi32(first, 8), low),
                                _mm256_and_si256(_mm256_srli_epi32(second, 8), low));
  c.red = _mm256_packus_epi32(_mm256_and_si256(_mm256_srli_epi32(first, 16), low),
                              _mm256_and_si256(_mm256_srli_epi32(second, 16), low));
  return c;
}

Channels Scale(const Channels& c) {
  return Channels{_mm256_slli_epi16(c.red, 6), _mm256_slli_epi16(c.green, 6), _mm256_slli_epi16(c.blue, 6)};
}

// |a - b| summed over channels, times 64, plus `bias`. At most
// 3 * 255 * 64 + 63 = 49023: wraps as a signed sum, right as an unsigned one.
__m256i Key(const Channels& c, __m256i red, __m256i green, __m256i blue, __m256i bias) {
  const __m256i r = _mm256_abs_epi16(_mm256_sub_epi16(c.red, red));
  const __m256i g = _mm256_abs_epi16(_mm256_sub_epi16(c.green, green));
  const __m256i b = _mm256_abs_epi16(_mm256_sub_epi16(c.blue, blue));
  return _mm256_add_epi16(_mm256_add_epi16(r, g), _mm256_add_epi16(b, bias));
}

// Per lane, the least key over the entries: its low 6 bits are the index of
// the nearest entry, the lowest of equally near ones.
__m256i NearestKeys(const Channels& scaled, const EntryVectors* entries, int32_t count) {
  __m256i best = _mm256_set1_epi16(-1);
  for (int32_t j = 0; j < count; ++j) {
    const EntryVectors& e = entries[j];
    best = _mm256_min_epu16(best, Key(scaled, e.red, e.green, e.blue, e.index));
  }
  return best;
}

// Keys of one block's entries for the query colour (channels times 64 in
// every lane).
__attribute__((always_inline)) inline __m256i BlockKeys(const EntryBlock& block, const Channels& query) {
  const auto column = [](const int16_t* values) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
  };
  const __m256i r = _mm256_abs_epi16(_mm256_sub_epi16(query.red, column(block.red)));
  const __m256i g = _mm256_abs_epi16(_mm256_sub_epi16(query.green, column(block.green)));
  const __m256i b = _mm256_abs_epi16(_mm256_sub_epi16(query.blue, column(block.blue)));
  const __m256i bias = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.bias));
  return _mm256_adds_epu16(_mm256_add_epi16(_mm256_add_epi16(r, g), b), bias);
}

// The least of 16 keys, by phminposuw on the lesser half.
__attribute__((always_inline)) inline uint32_t LeastKey(__m256i keys) {
  const __m128i half = _mm_min_epu16(_mm256_castsi256_si128(keys), _mm256_extracti128_si256(keys, 1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(half))) & 0xFFFFu;
}

// The position, among the `length` entries at `blocks`, of the one nearest to
// the query colour; the first of equally near ones.
__attribute__((always_inline)) inline int32_t SearchSlot(const EntryBlock* blocks, uint32_t length,
                                                         const Channels& query) {
  if (length <= static_cast<uint32_t>(EntryBlock::kSlots)) {
    return static_cast<int32_t>(LeastKey(BlockKeys(blocks[0], query)) & 63);
  }
  const int32_t block_count = static_cast<int32_t>((length + EntryBlock::kSlots - 1) / EntryBlock::kSlots);
  uint32_t best_key = 0xFFFFFFFFu;
  int32_t best_slot = 0;
  for (int32_t chunk = 0; chunk < block_count; chunk += 4) {
    __m256i least = _mm256_set1_epi16(-1);
    const int32_t end = std::min(chunk + 4, block_count);
    for (int32_t b = chunk; b < end; ++b) least = _mm256_min_epu16(least, BlockKeys(blocks[b], query));
    const uint32_t key = LeastKey(least);
    // Chunks come in index order: a later one wins only when strictly nearer.
    if ((key >> 6) < (best_key >> 6)) {
      best_key = key;
      best_slot = chunk * EntryBlock::kSlots + static_cast<int32_t>(key & 63);
    }
  }
  return best_slot;
}

// The palette index of that entry.
__attribute__((always_inline)) inline int32_t SearchBlocks(const EntryBlock* blocks, uint32_t length,
                                                           const Channels& query) {
  const int32_t slot = SearchSlot(blocks, length, query);
  return blocks[slot / EntryBlock::kSlots].index[slot % EntryBlock::kSlots];
}

__attribute__((always_inline)) inline Channels Query(int red, int green, int blue) {
  return Channels{_mm256_set1_epi16(static_cast<int16_t>(red * 64)),
                  _mm256_set1_epi16(static_cast<int16_t>(green * 64)),
                  _mm256_set1_epi16(static_cast<int16_t>(blue * 64))};
}

// Puts slot `from` of the whole-palette list at `position` of `list`,
// clearing each block of `list` as it enters it.
void CopySlot(const CandidateList& whole, int32_t from, EntryBlock* list, uint32_t position) {
  EntryBlock& block = list[position / EntryBlock::kSlots];
  const uint32_t slot = position % EntryBlock::kSlots;
  if (slot == 0) {
    std::memset(&block, 0, sizeof block);
    std::memset(block.bias, 0xFF, sizeof block.bias);
  }
  const EntryBlock& source = whole.blocks[from / EntryBlock::kSlots];
  const int32_t source_slot = from % EntryBlock::kSlots;
  block.red[slot] = source.red[source_slot];
  block.green[slot] = source.green[source_slot];
  block.blue[slot] = source.blue[source_slot];
  block.bias[slot] = static_cast<uint16_t>(position % 64);
  block.index[slot] = source.index[source_slot];
}

// Least and greatest distances (times 64) from the cell's channel range
// lo..hi to the entries of one block.
__m256i NearestInCell(__m256i entries, __m256i lo, __m256i hi) {
  return _mm256_max_epi16(_mm256_max_epi16(_mm256_sub_epi16(lo, entries), _mm256_sub_epi16(entries, hi)),
                          _mm256_setzero_si256());
}
__m256i FarthestInCell(__m256i entries, __m256i lo, __m256i hi) {
  return _mm256_max_epi16(_mm256_sub_epi16(entries, lo), _mm256_sub_epi16(hi, entries));
}

}  // namespace

// The rule of BuildGridCell, 16 entries at a time: an entry is left out only
// when its least distance to the cell exceeds the least of all entries'
// greatest distances to it.
void BuildGridCellAvx2(CandidateGrid* grid, int32_t cell) noexcept {
  const int side = 1 << kCellShift;
  const auto range = [&](int lo, __m256i* lo_vector, __m256i* hi_vector) {
    *lo_vector = _mm256_set1_epi16(static_cast<int16_t>(lo * 64));
    *hi_vector = _mm256_set1_epi16(static_cast<int16_t>((lo + side - 1) * 64));
  };
  __m256i blue_lo, blue_hi, green_lo, green_hi, red_lo, red_hi;
  range((cell % kCellsPerSide) * side, &blue_lo, &blue_hi);
  range((cell / kCellsPerSide % kCellsPerSide) * side, &green_lo, &green_hi);
  range((cell / (kCellsPerSide * kCellsPerSide)) * side, &red_lo, &red_hi);
  const CandidateList& whole = grid->whole;
  const auto column = [](const auto* values) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
  };
  const auto padding = [&](const EntryBlock& block) {
    return _mm256_cmpeq_epi16(column(block.bias), _mm256_set1_epi16(-1));
  };

  __m256i bound = _mm256_set1_epi16(-1);
  for (int32_t b = 0; b < whole.block_count; ++b) {
    const EntryBlock& block = whole.blocks[b];
    const __m256i farthest =
        _mm256_add_epi16(_mm256_add_epi16(FarthestInCell(column(block.red), red_lo, red_hi),
                                          FarthestInCell(column(block.green), green_lo, green_hi)),
                         FarthestInCell(column(block.blue), blue_lo, blue_hi));
    bound = _mm256_min_epu16(bound, _mm256_or_si256(farthest, padding(block)));
  }
  const __m128i half = _mm_min_epu16(_mm256_castsi256_si128(bound), _mm256_extracti128_si256(bound, 1));
  const __m256i least_bound = _mm256_broadcastw_epi16(_mm_minpos_epu16(half));

  EntryBlock* list = grid->pool + grid->pool_used;
  const uint32_t room = (grid->pool_capacity - grid->pool_used) * EntryBlock::kSlots;
  uint32_t length = 0;
  for (int32_t b = 0; b < whole.block_count; ++b) {
    const EntryBlock& block = whole.blocks[b];
    const __m256i nearest =
        _mm256_add_epi16(_mm256_add_epi16(NearestInCell(column(block.red), red_lo, red_hi),
                                          NearestInCell(column(block.green), green_lo, green_hi)),
                         NearestInCell(column(block.blue), blue_lo, blue_hi));
    const __m256i kept = _mm256_andnot_si256(
        padding(block), _mm256_cmpeq_epi16(_mm256_min_epu16(nearest, least_bound), nearest));
    // Two mask bits per 16-bit lane; keep the low one of each.
    uint32_t lanes = static_cast<uint32_t>(_mm256_movemask_epi8(kept)) & 0x55555555u;
    while (lanes != 0) {
      const int32_t lane = __builtin_ctz(lanes) / 2;
      lanes &= lanes - 1;
      if (length == room) {  // pool full: this cell searches everything
        grid->cells[cell] = GridCell{0, static_cast<uint32_t>(whole.length)};
        return;
      }
      CopySlot(whole, b * EntryBlock::kSlots + lane, list, length++);
    }
  }
  grid->cells[cell] = GridCell{grid->pool_used, length};
  grid->pool_used += (length + EntryBlock::kSlots - 1) / EntryBlock::kSlots;
}

namespace {

__attribute__((always_inline)) inline int32_t FindInGrid(CandidateGrid* grid, int red, int green, int blue) {
  const int32_t cell = CellOf(red, green, blue);
  GridCell found = grid->cells[cell];
  if (__builtin_expect(found.length == 0, 0)) {
    BuildGridCellAvx2(grid, cell);
    found = grid->cells[cell];
  }
  const EntryBlock* blocks = grid->pool + found.first_block;
  if (found.length == 1) return blocks[0].index[0];
  return SearchBlocks(blocks, found.length, Query(red, green, blue));
}

// The least and the greatest of 16 lanes, in every lane.
__m256i LeastInLanes(__m256i values) {
  const __m128i half = _mm_min_epu16(_mm256_castsi256_si128(values), _mm256_extracti128_si256(values, 1));
  return _mm256_broadcastw_epi16(_mm_minpos_epu16(half));
}
__m256i GreatestInLanes(__m256i values) {
  const __m256i ones = _mm256_set1_epi16(-1);
  return _mm256_xor_si256(LeastInLanes(_mm256_xor_si256(values, ones)), ones);
}

// Bit j set for each entry j of `whole` (at most 64) that can be nearest to
// some colour of the box lo..hi (channels times 64, in every lane), by the
// rule of the grid cells. `padding` marks each block's padding slots.
uint64_t BoxCandidates(const CandidateList& whole, const __m256i* padding, const Channels& lo,
                       const Channels& hi) {
  const auto column = [](const int16_t* values) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
  };
  __m256i bound = _mm256_set1_epi16(-1);
  for (int32_t b = 0; b < whole.block_count; ++b) {
    const EntryBlock& block = whole.blocks[b];
    const __m256i farthest =
        _mm256_add_epi16(_mm256_add_epi16(FarthestInCell(column(block.red), lo.red, hi.red),
                                          FarthestInCell(column(block.green), lo.green, hi.green)),
                         FarthestInCell(column(block.blue), lo.blue, hi.blue));
    bound = _mm256_min_epu16(bound, _mm256_or_si256(farthest, padding[b]));
  }
  bound = LeastInLanes(bound);
  uint64_t candidates = 0;
  for (int32_t b = 0; b < whole.block_count; ++b) {
    const EntryBlock& block = whole.blocks[b];
    const __m256i nearest =
        _mm256_add_epi16(_mm256_add_epi16(NearestInCell(column(block.red), lo.red, hi.red),
                                          NearestInCell(column(block.green), lo.green, hi.green)),
                         NearestInCell(column(block.blue), lo.blue, hi.blue));
    const __m256i kept =
        _mm256_andnot_si256(padding[b], _mm256_cmpeq_epi16(_mm256_min_epu16(nearest, bound), nearest));
    // One mask byte per lane: packs gives slots 0-7 in bytes 0-7, 8-15 in 16-23.
    const uint32_t bytes =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(kept, _mm256_setzero_si256())));
    const uint64_t lanes = (bytes & 0xFFu) | (bytes >> 8 & 0xFF00u);
    candidates |= lanes << (16 * b);
  }
  return candidates;
}

// Nearest mode, palettes up to kAcrossPixelsMax: 16 pixels a step, every
// entry tried. The store writes whole pixels, byte 3 with the value it was
// loaded with; a scalar tail takes the last count % 16 pixels.
void NearestAcrossPixels(PaletteView palette, const CandidateList* whole, Pixel* pixels, int32_t count) {
  EntryVectors entries[kAcrossPixelsMax];
  BroadcastEntries(palette, entries);
  __m256i padding[kAcrossPixelsMax / EntryBlock::kSlots];
  for (int32_t b = 0; whole != nullptr && b < whole->block_count; ++b) {
    padding[b] = _mm256_cmpeq_epi16(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(whole->blocks[b].bias)), _mm256_set1_epi16(-1));
  }
  alignas(32) uint32_t colors[kAcrossPixelsMax] = {};
  for (int32_t j = 0; j < palette.count; ++j) colors[j] = ColorOf(palette.entries[j]);
  // Up to 16 entries the colours come from registers (a gather is slower).
  const __m256i low_colors = _mm256_load_si256(reinterpret_cast<const __m256i*>(colors));
  const __m256i high_colors = _mm256_load_si256(reinterpret_cast<const __m256i*>(colors + 8));
  const __m256i seven = _mm256_set1_epi32(7);
  const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i index_bits = _mm256_set1_epi16(63);
  const __m256i zero = _mm256_setzero_si256();
  const int32_t entry_count = palette.count;
  const auto colors_of = [&](__m256i index) {
    if (entry_count <= 8) return _mm256_permutevar8x32_epi32(low_colors, index);
    if (entry_count <= 16) {
      return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(low_colors, index),
                                _mm256_permutevar8x32_epi32(high_colors, index),
                                _mm256_cmpgt_epi32(index, seven));
    }
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(colors), index, 4);
  };
  int32_t k = 0;
  for (; k + 16 <= count; k += 16) {
    __m256i* at = reinterpret_cast<__m256i*>(pixels + k);
    const __m256i first = _mm256_loadu_si256(at);
    const __m256i second = _mm256_loadu_si256(at + 1);
    const Channels scaled = Scale(SplitPixels(first, second));
    __m256i keys;
    if (whole != nullptr) {
      // Only the entries that can be nearest to some colour of the box
      // around these 16 pixels.
      const Channels lo{LeastInLanes(scaled.red), LeastInLanes(scaled.green), LeastInLanes(scaled.blue)};
      const Channels hi{GreatestInLanes(scaled.red), GreatestInLanes(scaled.green),
                        GreatestInLanes(scaled.blue)};
      uint64_t candidates = BoxCandidates(*whole, padding, lo, hi);
      keys = _mm256_set1_epi16(-1);
      while (candidates != 0) {
        const EntryVectors& e = entries[__builtin_ctzll(candidates)];
        candidates &= candidates - 1;
        keys = _mm256_min_epu16(keys, Key(scaled, e.red, e.green, e.blue, e.index));
      }
    } else {
      keys = NearestKeys(scaled, entries, palette.count);
    }
    const __m256i index = _mm256_and_si256(keys, index_bits);
    const __m256i first_out = colors_of(_mm256_unpacklo_epi16(index, zero));
    const __m256i second_out = colors_of(_mm256_unpackhi_epi16(index, zero));
    _mm256_storeu_si256(at, _mm256_or_si256(first_out, _mm256_and_si256(first, fourth)));
    _mm256_storeu_si256(at + 1, _mm256_or_si256(second_out, _mm256_and_si256(second, fourth)));
  }
  for (; k < count; ++k) {
    Pixel& p = pixels[k];
    PutEntry(&p, palette.entries[NearestEntry(palette, p.red, p.green, p.blue)]);
  }
}

// Nearest mode, larger palettes: one pixel at a time through the grid; a run
// of equal colours is searched once.
void NearestThroughGrid(CandidateGrid* grid, Pixel* pixels, int32_t count) {
  uint32_t last_color = 0xFFFFFFFFu;  // no 24-bit colour
  PaletteEntry chosen{};
  for (int32_t k = count - 1; k >= 0; --k) {
    const uint32_t color = LoadPixel(pixels + k) & 0xFFFFFFu;
    if (color != last_color) {
      last_color = color;
      chosen = grid->palette
                   .entries[FindInGrid(grid, static_cast<int>(color >> 16),
                                       static_cast<int>(color >> 8 & 0xFF), static_cast<int>(color & 0xFF))];
    }
    PutEntry(pixels + k, chosen);
  }
}

// Carry mode, up to 64 entries in `kBlocks` blocks: the chain from pixel to
// pixel never leaves the vector registers. The chosen entry's channels are
// picked from byte tables by pshufb with its index, instead of a trip through
// general registers and memory, which would lengthen the chain.
template <int kBlocks>
void CarryInRegisters(const CandidateGrid& grid, Pixel* pixels, int32_t count) {
  __m256i red[kBlocks], green[kBlocks], blue[kBlocks], bias[kBlocks];
  __m256i red_bytes[kBlocks], green_bytes[kBlocks], blue_bytes[kBlocks];
  for (int b = 0; b < kBlocks; ++b) {
    const EntryBlock& block = grid.whole.blocks[b];
    const auto column = [](const auto* values) {
      return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
    };
    red[b] = column(block.red);
    green[b] = column(block.green);
    blue[b] = column(block.blue);
    bias[b] = column(block.bias);
    // Entry s of the block as byte s of both 128-bit halves.
    const auto bytes = [](const int16_t* scaled) {
      alignas(32) uint8_t table[32];
      for (int slot = 0; slot < EntryBlock::kSlots; ++slot) {
        table[slot] = table[slot + 16] = static_cast<uint8_t>(scaled[slot] >> 6);
      }
      return _mm256_load_si256(reinterpret_cast<const __m256i*>(table));
    };
    red_bytes[b] = bytes(block.red);
    green_bytes[b] = bytes(block.green);
    blue_bytes[b] = bytes(block.blue);
  }
  alignas(32) uint32_t colors[kBlocks * EntryBlock::kSlots] = {};
  for (int32_t j = 0; j < grid.palette.count; ++j) colors[j] = ColorOf(grid.palette.entries[j]);

  const __m256i zero = _mm256_setzero_si256();
  const __m256i top = _mm256_set1_epi16(255);
  const __m256i low_byte = _mm256_set1_epi16(0x00FF);
  const __m256i index_bits = _mm256_set1_epi8(63);
  // pshufb controls that put byte 2 (red), 1 (green), 0 (blue) of a pixel
  // into the low byte of every 16-bit lane, zero above.
  const __m256i red_of = _mm256_set1_epi16(static_cast<int16_t>(0x8002));
  const __m256i green_of = _mm256_set1_epi16(static_cast<int16_t>(0x8001));
  const __m256i blue_of = _mm256_set1_epi16(static_cast<int16_t>(0x8000));

  // The pixel after: its own channels and its entry's (none for the last pixel).
  __m256i next_red = zero, next_green = zero, next_blue = zero;
  __m256i entry_red = zero, entry_green = zero, entry_blue = zero;
  for (int32_t k = count - 1; k >= 0; --k) {
    const uint32_t own = LoadPixel(pixels + k);
    const __m256i own_vector = _mm256_set1_epi32(static_cast<int>(own));
    const __m256i own_red = _mm256_shuffle_epi8(own_vector, red_of);
    const __m256i own_green = _mm256_shuffle_epi8(own_vector, green_of);
    const __m256i own_blue = _mm256_shuffle_epi8(own_vector, blue_of);
    // Searched colour, times 64: clamp(own + (own after - entry after)).
    const auto query = [&](__m256i own_channel, __m256i next_channel, __m256i entry_channel) {
      const __m256i sum = _mm256_sub_epi16(_mm256_add_epi16(own_channel, next_channel), entry_channel);
      return _mm256_slli_epi16(_mm256_min_epi16(_mm256_max_epi16(sum, zero), top), 6);
    };
    const Channels q{query(own_red, next_red, entry_red), query(own_green, next_green, entry_green),
                     query(own_blue, next_blue, entry_blue)};
    __m256i least = _mm256_set1_epi16(-1);
    for (int b = 0; b < kBlocks; ++b) {
      const __m256i r = _mm256_abs_epi16(_mm256_sub_epi16(q.red, red[b]));
      const __m256i g = _mm256_abs_epi16(_mm256_sub_epi16(q.green, green[b]));
      const __m256i bl = _mm256_abs_epi16(_mm256_sub_epi16(q.blue, blue[b]));
      least =
          _mm256_min_epu16(least, _mm256_adds_epu16(_mm256_add_epi16(_mm256_add_epi16(r, g), bl), bias[b]));
    }
    const __m128i half = _mm_min_epu16(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1));
    const __m128i best = _mm_minpos_epu16(half);  // word 0: the key, its low 6 bits the index
    const __m256i index = _mm256_and_si256(_mm256_broadcastb_epi8(best), index_bits);
    // pshufb reads bits 0-3 of the index; bits 4 and 5 pick the block, moved
    // to bit 7 of every byte for blendv (each byte of `index` is the same).
    const __m256i bit4 = _mm256_slli_epi16(index, 3);
    const __m256i bit5 = _mm256_slli_epi16(index, 2);
    const auto pick = [&](const __m256i* bytes) {
      const __m256i first = _mm256_shuffle_epi8(bytes[0], index);
      if (kBlocks == 1) return _mm256_and_si256(first, low_byte);
      const __m256i low = _mm256_blendv_epi8(first, _mm256_shuffle_epi8(bytes[1], index), bit4);
      if (kBlocks == 2) return _mm256_and_si256(low, low_byte);
      const __m256i third = _mm256_shuffle_epi8(bytes[2], index);
      const __m256i high =
          kBlocks == 4 ? _mm256_blendv_epi8(third, _mm256_shuffle_epi8(bytes[kBlocks - 1], index), bit4)
                       : third;
      return _mm256_and_si256(_mm256_blendv_epi8(low, high, bit5), low_byte);
    };
    entry_red = pick(red_bytes);
    entry_green = pick(green_bytes);
    entry_blue = pick(blue_bytes);
    next_red = own_red;
    next_green = own_green;
    next_blue = own_blue;
    // Whole pixel: the entry's colour with byte 3 as it was.
    const uint32_t out = colors[_mm_cvtsi128_si32(best) & 63] | (own & 0xFF000000u);
    std::memcpy(pixels + k, &out, sizeof out);
  }
}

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

struct Carry {
  int red;
  int green;
  int blue;
};

// One pixel of the carry chain: `own` (its colour as it was) searched with
// `carry` added; `carry` becomes what it passes on.
template <typename Find>
__attribute__((always_inline)) inline const PaletteEntry& CarryStep(Find& find, const PaletteEntry* entries,
                                                                    uint32_t own, Carry* carry) {
  const int red = static_cast<int>(own >> 16 & 0xFF);
  const int green = static_cast<int>(own >> 8 & 0xFF);
  const int blue = static_cast<int>(own & 0xFF);
  const PaletteEntry& e =
      entries[find(Clamp(red + carry->red), Clamp(green + carry->green), Clamp(blue + carry->blue))];
  carry->red = red - e.red;
  carry->green = green - e.green;
  carry->blue = blue - e.blue;
  return e;
}

// Whole pixel: the entry's colour with byte 3 as it was.
void WriteEntry(Pixel* pixel, const PaletteEntry& e, uint32_t own) {
  const uint32_t out = ColorOf(e) | (own & 0xFF000000u);
  std::memcpy(pixel, &out, sizeof out);
}

// Carry mode in windows of kChains segments of kSegment pixels whose chains
// run side by side, so that their searches overlap. Only the first segment
// of a window knows its incoming carry; the others start with none and are
// then walked again, in order, from the carry their upper neighbour really
// passes on, until a pixel gets the colour it already has: from there on the
// carries, and so the colours, are the same. (On photos that happens within
// some tens of pixels.) `saved` holds the window's pixels as they were.
constexpr int kChains = 4;
constexpr int32_t kSegment = 2048;

template <typename Find>
void CarryInSegments(PaletteView palette, Find find, uint32_t* saved, Pixel* pixels, int32_t count) {
  const PaletteEntry* entries = palette.entries;
  Carry carry{0, 0, 0};
  int32_t top = count;  // pixels top .. count - 1 are done
  while (top >= kChains * kSegment) {
    const int32_t low = top - kChains * kSegment;
    std::memcpy(saved, pixels + low, sizeof(uint32_t) * kChains * kSegment);
    // Segment s is saved[(kChains - 1 - s) * kSegment ...], walked from its top.
    Carry chains[kChains] = {carry};
    for (int32_t t = 0; t < kSegment; ++t) {
      for (int s = 0; s < kChains; ++s) {
        const int32_t at = (kChains - s) * kSegment - 1 - t;
        WriteEntry(pixels + low + at, CarryStep(find, entries, saved[at], &chains[s]), saved[at]);
      }
    }
    for (int s = 1; s < kChains; ++s) {
      Carry fixed = chains[s - 1];
      const int32_t segment_top = (kChains - s) * kSegment - 1;
      int32_t at = segment_top;
      for (; at > segment_top - kSegment; --at) {
        const PaletteEntry& e = CarryStep(find, entries, saved[at], &fixed);
        Pixel* pixel = pixels + low + at;
        if (pixel->red == e.red && pixel->green == e.green && pixel->blue == e.blue) break;
        WriteEntry(pixel, e, saved[at]);
      }
      if (at == segment_top - kSegment) chains[s] = fixed;  // walked to the end: its carry out is the new one
    }
    carry = chains[kChains - 1];
    top = low;
  }
  for (int32_t k = top - 1; k >= 0; --k) {
    const uint32_t own = LoadPixel(pixels + k);
    WriteEntry(pixels + k, CarryStep(find, entries, own, &carry), own);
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

void ReduceNearestAvx2(PaletteView palette, PixelImage image) {
  const int32_t count = PixelCount(image.width, image.height);
  if (count <= 0) return;
  if (palette.count <= kAcrossPixelsMax) {
    CandidateGrid entries;
    if (palette.count >= kBoxPruningMin && CreateCandidateGrid(palette, false, &entries)) {
      NearestAcrossPixels(palette, &entries.whole, image.pixels, count);
      DestroyCandidateGrid(&entries);
    } else {
      NearestAcrossPixels(palette, nullptr, image.pixels, count);
    }
    return;
  }
  CandidateGrid grid;
  if (palette.count > kMaxVectorPalette || !CreateCandidateGrid(palette, true, &grid)) {
    ReduceNearest(palette, image);
    return;
  }
  NearestThroughGrid(&grid, image.pixels, count);
  DestroyCandidateGrid(&grid);
}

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
  switch (grid.whole.block_count) {
    case 1:
      CarryInRegisters<1>(grid, image.pixels, count);
      break;
    case 2:
      CarryInRegisters<2>(grid, image.pixels, count);
      break;
    case 3:
      CarryInRegisters<3>(grid, image.pixels, count);
      break;
    case 4:
      CarryInRegisters<4>(grid, image.pixels, count);
      break;
    default:
      CarryBySearch(&grid, use_cells, image.pixels, count);
  }
  DestroyCandidateGrid(&grid);
}

}  // namespace kest

#endif
