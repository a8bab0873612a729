// The nearest mode's lookups in the answer blocks for the AVX2 set, on CPUs
// whose pext is fast (the dispatch asks, see DetectFastPext): two pext give
// a pixel's cell key and its place in the cell's block, where the plain loop
// needs three table loads and two adds (on x86-64 two pixels are read and
// written as one 64-bit word); and groups of 8 pixels of one colour in a
// step. The first pixel whose cell has no
// block yet hands the rest back to the plain loop, which fills the block. (Gathering 8 pixels' answers a step
// was measured too: no faster than the plain loop, the answers' cache misses set the pace.) Compiled with
// -mavx2 for this file alone, and this function for BMI2 as well.
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "pixel/generic/answer_lookup.h"
#include "pixel/x86/x86_kernels.h"

namespace kest {
namespace {

// pext at the register's width: on x86-64 the 64-bit form spares the moves
// that would zero-extend a 32-bit result before it indexes memory.
__attribute__((target("bmi2"), always_inline)) inline std::size_t Pext(uint32_t value, uint32_t mask) {
#if defined(__x86_64__)
  return _pext_u64(value, mask);
#else
  return _pext_u32(value, mask);
#endif
}

// One pixel: its answer, or false (nothing written) when its cell has none.
template <bool kGlobal>
__attribute__((target("bmi2"), always_inline)) inline bool OneWithPext(const AnswerLookup& lookup,
                                                                       Pixel* pixel, uint32_t* own,
                                                                       uint32_t* colour) {
  std::memcpy(own, pixel, sizeof *own);
  // Red in bits 16-23, green 8-15, blue 0-7: the top 5 bits of each give
  // red << 10 | green << 5 | blue, the low 3 bits red << 6 | green << 3 | blue.
  const uint32_t slot = lookup.cells[Pext(*own, 0xF8F8F8u)];
  if (__builtin_expect(slot >= kAnswerCellPending, 0)) return false;
  *colour = NearestColour<kGlobal>(lookup, slot, static_cast<uint32_t>(Pext(*own, 0x070707u)));
  const uint32_t value = *colour | (*own & 0xFF000000u);
  std::memcpy(pixel, &value, sizeof value);
  return true;
}

#if defined(__x86_64__)
// Two pixels a step, read as one 64-bit word: a pext for each pixel's cell
// key and another for its place, each result indexing memory as it is. With the palette's colours
// (kGlobal) both answers come from the lookup's pair_colours, the second
// pixel's already in the high half, and are ORed into the word in place:
// about 10 instructions a pixel where one at a time takes 13. False,
// nothing written, when either cell is packed or has no answers yet (one
// test of the two slots ORed). kPacked: every cell is packed, and false
// only when either has no answers (the slots' OR is below
// kAnswerCellPending unless one of them is at least that: packed slots are
// far below it).
template <bool kGlobal, bool kPacked>
__attribute__((target("bmi2"), always_inline)) inline bool PairWithPext(const AnswerLookup& lookup,
                                                                        Pixel* pixel) {
  uint64_t two;
  std::memcpy(&two, pixel, sizeof two);
  // The second pixel in the low half (a rotate, which BMI2 does without
  // changing its source): the same two masks serve both pixels.
  const uint64_t turned = two >> 32 | two << 32;
  const uint32_t slot0 = lookup.cells[_pext_u64(two, 0xF8F8F8u)];
  const uint32_t slot1 = lookup.cells[_pext_u64(turned, 0xF8F8F8u)];
  if (__builtin_expect((slot0 | slot1) >= (kPacked ? kAnswerCellPending : kAnswerPackedFlag), 0))
    return false;
  const std::size_t place0 = _pext_u64(two, 0x070707u);
  const std::size_t place1 = _pext_u64(turned, 0x070707u);
  uint64_t value = two & 0xFF000000FF000000u;
  if (kPacked) {
    value |= AnswerColour(lookup.region, slot0 & ~kAnswerPackedFlag, static_cast<uint32_t>(place0)) |
             static_cast<uint64_t>(
                 AnswerColour(lookup.region, slot1 & ~kAnswerPackedFlag, static_cast<uint32_t>(place1)))
                 << 32;
  } else if (kGlobal) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(lookup.region);
    value |= lookup.pair_colours[bytes[slot0 + place0]] | lookup.pair_colours[256 + bytes[slot1 + place1]];
  } else {
    value |= ByteColour<false>(lookup, slot0, place0) |
             static_cast<uint64_t>(ByteColour<false>(lookup, slot1, place1)) << 32;
  }
  std::memcpy(pixel, &value, sizeof value);
  return true;
}
#endif

template <bool kGlobal, bool kPacked>
__attribute__((target("bmi2"))) int32_t RunWithPext(const AnswerLookup& lookup, Pixel* pixels,
                                                    int32_t count) {
  // A copy: the stores to the pixels could otherwise be taken to change it.
  const AnswerLookup local = lookup;
  // Pixels in groups of 8: a group of one colour (flat art and interfaces
  // have long runs of them) is written with that colour's answer in one
  // step, each pixel's byte 3 kept; others in pairs (x86-64) or one pixel at
  // a time, a pointer as the counter. The colour of the last such group and
  // its answer are kept in vectors, so that a run's later groups take one
  // compare; a group of one other colour looks its last pixel up first. The
  // pairs carry nothing from group to group: on photos, where few groups
  // are of one colour, keeping each group's last pixel and its answer for
  // the next one's test cost more instructions than the test itself.
  // (Testing only after a group whose last two pixels were equal made flat
  // art and interfaces 15-25% slower, photos no faster.)
  const __m256i colour_bits = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i last_lane = _mm256_set1_epi32(7);
  // Byte 3 set, where the colours compared have it clear: no group matches
  // before the first of one colour is answered.
  __m256i run_own = _mm256_set1_epi32(-1);
  __m256i run_colour = _mm256_setzero_si256();
  Pixel* pixel = pixels;
  Pixel* const end = pixels + count;
  // Groups start before this: one compare a group.
  Pixel* const groups_end = count >= 8 ? end - 7 : pixels;
  // A group of several colours asks for the pixels kPrefetchAhead on, for
  // writing (they are read and rewritten in place), while those are in the
  // run: with the lookups' misses in flight the hardware's own prefetch of
  // the stream fell behind (the detailed photo at 1080p and 4K, 256
  // entries: 5-10% faster, in one process side by side, best of 15-40
  // calls). Groups of one colour ask nothing: their stream the hardware
  // keeps up with, and the request cost flat art a fifth of its time.
  constexpr int32_t kPrefetchAhead = 256;
  Pixel* const prefetch_end = count > kPrefetchAhead ? end - kPrefetchAhead : pixels;
  uint32_t own = 0;
  uint32_t colour = 0;
  while (pixel < groups_end) {
    const __m256i group = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixel));
    const __m256i colours = _mm256_and_si256(group, colour_bits);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(colours, run_own)) != -1) {
      const __m256i last = _mm256_permutevar8x32_epi32(colours, last_lane);
      if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(colours, last)) != -1) {
        Pixel* const stop = pixel + 8;
        __builtin_prefetch(pixel < prefetch_end ? pixel + kPrefetchAhead : pixel, 1);
#if defined(__x86_64__)
        // The group's four pairs written out; on the first pair that cannot
        // be taken (nothing written), `at` is at it.
        Pixel* at = pixel;
        if (PairWithPext<kGlobal, kPacked>(local, at) && PairWithPext<kGlobal, kPacked>(local, at += 2) &&
            PairWithPext<kGlobal, kPacked>(local, at += 2) &&
            PairWithPext<kGlobal, kPacked>(local, at += 2)) {
          pixel = stop;
          continue;
        }
        pixel = at;
#endif
        for (; pixel < stop; ++pixel) {
          if (!OneWithPext<kGlobal>(local, pixel, &own, &colour)) return static_cast<int32_t>(pixel - pixels);
        }
        continue;
      }
      // A group of one colour other than the run's: its last pixel's answer
      // (written, then written again with the group), or nothing written.
      if (!OneWithPext<kGlobal>(local, pixel + 7, &own, &colour)) return static_cast<int32_t>(pixel - pixels);
      run_own = last;
      run_colour = _mm256_set1_epi32(static_cast<int>(colour));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixel),
                        _mm256_or_si256(_mm256_andnot_si256(colour_bits, group), run_colour));
    pixel += 8;
  }
  for (; pixel < end; ++pixel) {
    if (!OneWithPext<kGlobal>(local, pixel, &own, &colour)) break;
  }
  return static_cast<int32_t>(pixel - pixels);
}

}  // namespace

int32_t AnswerNearestRunBmi2(const AnswerLookup& lookup, Pixel* pixels, int32_t count) {
  if (lookup.every_cell_packed) return RunWithPext<false, true>(lookup, pixels, count);
  if (lookup.colours != nullptr) return RunWithPext<true, false>(lookup, pixels, count);
  return RunWithPext<false, false>(lookup, pixels, count);
}

}  // namespace kest
