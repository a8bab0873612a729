// The nearest mode's lookups in the answer blocks for the AVX2 set, on CPUs
// whose pext is fast (the dispatch asks, see DetectFastPext): two pext give
// a pixel's cell key and its place in the cell's block, where the plain loop
// needs three table loads and two adds (on x86-64 one 64-bit pext serves
// two pixels); and groups of 8 pixels equal to the last one in a step. The first pixel whose cell has no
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
// Two pixels a step, one 64-bit pext giving both cell keys (15 bits each)
// and another both places (9 bits each): about 12 instructions a pixel
// where one at a time takes 19. False, nothing written, when either cell is
// packed or has no answers yet (one test of the two slots ORed). kPacked:
// every cell is packed, and false only when either has no answers (the
// slots' OR is below kAnswerCellPending unless one of them is at least
// that: packed slots are far below it).
template <bool kGlobal, bool kPacked>
__attribute__((target("bmi2"), always_inline)) inline bool PairWithPext(const AnswerLookup& lookup,
                                                                        Pixel* pixel, uint32_t* own,
                                                                        uint32_t* colour) {
  uint64_t two;
  std::memcpy(&two, pixel, sizeof two);
  const uint64_t keys = _pext_u64(two, 0x00F8F8F800F8F8F8u);
  const uint32_t slot0 = lookup.cells[keys & 0x7FFF];
  const uint32_t slot1 = lookup.cells[keys >> 15];
  if (__builtin_expect((slot0 | slot1) >= (kPacked ? kAnswerCellPending : kAnswerPackedFlag), 0))
    return false;
  const uint64_t places = _pext_u64(two, 0x0007070700070707u);
  uint32_t first;
  uint32_t second;
  if (kPacked) {
    first = AnswerColour(lookup.region, slot0 & ~kAnswerPackedFlag, static_cast<uint32_t>(places & 511));
    second = AnswerColour(lookup.region, slot1 & ~kAnswerPackedFlag, static_cast<uint32_t>(places >> 9));
  } else {
    first = ByteColour<kGlobal>(lookup, slot0, static_cast<std::size_t>(places & 511));
    second = ByteColour<kGlobal>(lookup, slot1, static_cast<std::size_t>(places >> 9));
  }
  const uint64_t value = (two & 0xFF000000FF000000u) | first | static_cast<uint64_t>(second) << 32;
  std::memcpy(pixel, &value, sizeof value);
  *own = static_cast<uint32_t>(two >> 32);
  *colour = second;
  return true;
}
#endif

template <bool kGlobal, bool kPacked>
__attribute__((target("bmi2"))) int32_t RunWithPext(const AnswerLookup& lookup, Pixel* pixels,
                                                    int32_t count) {
  // A copy: the stores to the pixels could otherwise be taken to change it.
  const AnswerLookup local = lookup;
  // Pixels in groups of 8: a group whose colours all equal the last pixel's
  // (flat art and interfaces have long runs of them) is written with that
  // pixel's answer in one step, each pixel's byte 3 kept; others in pairs
  // (x86-64) or one pixel at a time, a pointer as the counter. On photos
  // few groups are all equal, and the one test per 8 pixels costs little.
  const __m256i colour_bits = _mm256_set1_epi32(0x00FFFFFF);
  Pixel* pixel = pixels;
  Pixel* const end = pixels + count;
  uint32_t last_own = 0;
  uint32_t last_colour = 0;
  bool have_last = false;
  while (end - pixel >= 8) {
    if (have_last) {
      const __m256i group = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixel));
      const __m256i same = _mm256_cmpeq_epi32(_mm256_and_si256(group, colour_bits),
                                              _mm256_set1_epi32(static_cast<int>(last_own & 0x00FFFFFFu)));
      if (_mm256_movemask_epi8(same) == -1) {
        const __m256i answered = _mm256_or_si256(_mm256_andnot_si256(colour_bits, group),
                                                 _mm256_set1_epi32(static_cast<int>(last_colour)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixel), answered);
        pixel += 8;
        continue;
      }
    }
    Pixel* const stop = pixel + 8;
#if defined(__x86_64__)
    // The group's four pairs written out, each value kept in a register; on
    // the first pair that cannot be taken (nothing written), `at` is at it.
    Pixel* at = pixel;
    if (PairWithPext<kGlobal, kPacked>(local, at, &last_own, &last_colour) &&
        PairWithPext<kGlobal, kPacked>(local, at += 2, &last_own, &last_colour) &&
        PairWithPext<kGlobal, kPacked>(local, at += 2, &last_own, &last_colour) &&
        PairWithPext<kGlobal, kPacked>(local, at += 2, &last_own, &last_colour)) {
      pixel = stop;
      have_last = true;
      continue;
    }
    pixel = at;
#endif
    for (; pixel < stop; ++pixel) {
      if (!OneWithPext<kGlobal>(local, pixel, &last_own, &last_colour)) {
        return static_cast<int32_t>(pixel - pixels);
      }
    }
    have_last = true;
  }
  for (; pixel < end; ++pixel) {
    if (!OneWithPext<kGlobal>(local, pixel, &last_own, &last_colour)) break;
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
