// The nearest mode's lookups in the answer blocks for the AVX2 set, on CPUs
// whose pext is fast (the dispatch asks, see DetectFastPext): two pext give
// a pixel's cell key and its place in the cell's block, where the plain loop
// needs three table loads and two adds; and groups of 8 pixels equal to the
// last one in a step. The first pixel whose cell has no block yet hands the
// rest back to the plain loop, which fills the block.
// (Gathering 8 pixels' answers a step was measured too: no faster than the
// plain loop, the answers' cache misses set the pace.) Compiled with -mavx2
// for this file alone, and this function for BMI2 as well.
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

template <bool kGlobal>
__attribute__((target("bmi2"))) int32_t RunWithPext(const AnswerLookup& lookup, Pixel* pixels,
                                                    int32_t count) {
  // A copy: the stores to the pixels could otherwise be taken to change it.
  const AnswerLookup local = lookup;
  const uint32_t* cells = local.cells;
  // Pixels in groups of 8: a group whose colours all equal the last pixel's
  // (flat art and interfaces have long runs of them) is written with that
  // pixel's answer in one step, each pixel's byte 3 kept; others one pixel
  // at a time, a pointer as the counter (one increment a pixel, in a loop
  // bound by its instruction count). On photos few groups are all equal,
  // and the one test per 8 pixels costs little.
  const __m256i colour_bits = _mm256_set1_epi32(0x00FFFFFF);
  Pixel* pixel = pixels;
  Pixel* const end = pixels + count;
  uint32_t last_own = 0;
  uint32_t last_colour = 0;
  bool have_last = false;
  while (pixel < end) {
    if (have_last && end - pixel >= 8) {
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
    Pixel* const stop = end - pixel > 8 ? pixel + 8 : end;
    for (; pixel < stop; ++pixel) {
      uint32_t own;
      std::memcpy(&own, pixel, sizeof own);
      // Red in bits 16-23, green 8-15, blue 0-7: the top 5 bits of each give
      // red << 10 | green << 5 | blue, the low 3 bits red << 6 | green << 3 | blue.
      const uint32_t slot = cells[Pext(own, 0xF8F8F8u)];
      if (__builtin_expect(slot >= kAnswerCellPending, 0)) return static_cast<int32_t>(pixel - pixels);
      const uint32_t colour =
          NearestColour<kGlobal>(local, slot, static_cast<uint32_t>(Pext(own, 0x070707u)));
      const uint32_t value = colour | (own & 0xFF000000u);
      std::memcpy(pixel, &value, sizeof value);
      last_own = own;
      last_colour = colour;
    }
    have_last = true;
  }
  return static_cast<int32_t>(pixel - pixels);
}

}  // namespace

int32_t AnswerNearestRunBmi2(const AnswerLookup& lookup, Pixel* pixels, int32_t count) {
  if (lookup.colours != nullptr) return RunWithPext<true>(lookup, pixels, count);
  return RunWithPext<false>(lookup, pixels, count);
}

}  // namespace kest
