// A window of chains side by side laid out step by step and written back,
// four steps of four lanes at a time through a 4 x 4 transpose: lane c's
// step t is the pixel at first - (c * length + t), and a window holds step
// t of lane c at [t * kLanes + c]. Strided one pixel at a time, these loads
// and stores took a fifth of the answer blocks' window time on the bundled
// photo. (The AVX2 lanes over every entry keep their own strided loads and
// stores: written back through these, four steps at a time, they took 5%
// longer on the detailed mosaic with 64 entries.)
//
// Included inside the anonymous namespace of each user, so each copy is
// compiled with that file's flags; without SSE2 the steps go one pixel at a
// time.
#pragma once

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kest/pixel.h"

// The loops over four lanes or four steps unrolled: rolled, GCC kept each
// vector of four pixels on the stack between loops of one load or store.
#define KEST_EACH_OF_FOUR _Pragma("GCC unroll 4")

namespace kest {
namespace {

// Where lane c's step t lies in the frame.
struct LaneSteps {
  Pixel* first;
  int32_t length;
  Pixel* At(int c, int32_t t) const { return first - (static_cast<int64_t>(c) * length + t); }
};

#if defined(__SSE2__)
// The 4 x 4 transpose of four vectors of four pixels. Loaded one a lane
// (lanes c .. c + 3, each its steps t + 3 down to t, as they lie in the
// frame), the vectors come out one a step (steps t + 3 down to t, each of
// lanes c .. c + 3, as a window holds them), and back again.
__attribute__((always_inline)) inline void Transpose4(__m128i rows[4]) {
  const __m128i low01 = _mm_unpacklo_epi32(rows[0], rows[1]);
  const __m128i high01 = _mm_unpackhi_epi32(rows[0], rows[1]);
  const __m128i low23 = _mm_unpacklo_epi32(rows[2], rows[3]);
  const __m128i high23 = _mm_unpackhi_epi32(rows[2], rows[3]);
  rows[0] = _mm_unpacklo_epi64(low01, low23);
  rows[1] = _mm_unpackhi_epi64(low01, low23);
  rows[2] = _mm_unpacklo_epi64(high01, high23);
  rows[3] = _mm_unpackhi_epi64(high01, high23);
}
#endif

// Steps t .. t + 3 of every lane into `rows` ([i * kLanes + c]: step t + i
// of lane c).
template <int kLanes>
__attribute__((always_inline)) inline void LoadFourSteps(const LaneSteps& lanes, int32_t t, uint32_t* rows) {
  static_assert(kLanes % 4 == 0, "the lanes go by fours");
#if defined(__SSE2__)
  KEST_EACH_OF_FOUR
  for (int c = 0; c < kLanes; c += 4) {
    __m128i four[4];
    KEST_EACH_OF_FOUR
    for (int i = 0; i < 4; ++i)
      four[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.At(c + i, t + 3)));
    Transpose4(four);
    KEST_EACH_OF_FOUR
    for (int i = 0; i < 4; ++i)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + (3 - i) * kLanes + c), four[i]);
  }
#else
  for (int i = 0; i < 4; ++i) {
    for (int c = 0; c < kLanes; ++c) std::memcpy(rows + i * kLanes + c, lanes.At(c, t + i), sizeof(uint32_t));
  }
#endif
}

// Steps t .. t + 3 of every lane written: the colours of `colours` (laid
// out as LoadFourSteps lays out pixels, 0xRRGGBB) with byte 3 of `own`.
template <int kLanes>
__attribute__((always_inline)) inline void StoreFourSteps(const LaneSteps& lanes, int32_t t,
                                                          const uint32_t* own, const uint32_t* colours) {
#if defined(__SSE2__)
  const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  KEST_EACH_OF_FOUR
  for (int c = 0; c < kLanes; c += 4) {
    __m128i four[4];
    KEST_EACH_OF_FOUR
    for (int i = 0; i < 4; ++i) {
      const int32_t at = (3 - i) * kLanes + c;
      const __m128i kept = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(own + at)), fourth);
      four[i] = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colours + at)), kept);
    }
    Transpose4(four);
    KEST_EACH_OF_FOUR
    for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes.At(c + i, t + 3)), four[i]);
  }
#else
  for (int i = 0; i < 4; ++i) {
    for (int c = 0; c < kLanes; ++c) {
      const uint32_t value = colours[i * kLanes + c] | (own[i * kLanes + c] & 0xFF000000u);
      std::memcpy(lanes.At(c, t + i), &value, sizeof value);
    }
  }
#endif
}

// A whole window: steps 0 .. length - 1 of every lane into `originals`.
template <int kLanes>
void LayOutLanes(const LaneSteps& lanes, uint32_t* originals) {
  int32_t t = 0;
  for (; t + 4 <= lanes.length; t += 4) LoadFourSteps<kLanes>(lanes, t, originals + t * kLanes);
  for (; t < lanes.length; ++t) {
    for (int c = 0; c < kLanes; ++c)
      std::memcpy(originals + t * kLanes + c, lanes.At(c, t), sizeof(uint32_t));
  }
}

// A whole window written back: each pixel its colour with byte 3 as read.
template <int kLanes>
void WriteLanes(const LaneSteps& lanes, const uint32_t* originals, const uint32_t* colours) {
  int32_t t = 0;
  for (; t + 4 <= lanes.length; t += 4) {
    StoreFourSteps<kLanes>(lanes, t, originals + t * kLanes, colours + t * kLanes);
  }
  for (; t < lanes.length; ++t) {
    for (int c = 0; c < kLanes; ++c) {
      const int32_t i = t * kLanes + c;
      const uint32_t value = colours[i] | (originals[i] & 0xFF000000u);
      std::memcpy(lanes.At(c, t), &value, sizeof value);
    }
  }
}

}  // namespace
}  // namespace kest

#undef KEST_EACH_OF_FOUR
