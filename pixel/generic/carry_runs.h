// Runs of one colour in the carry mode, for the chains of every kernel set.
//
// Along a run of equal pixels P the carry into a pixel is P minus the colour
// chosen for the pixel before it, so each colour chosen decides the next:
// colour j + 1 = F(colour j), for one map F of the run. Once a colour
// repeats (colour j = colour j - p), the rest of the run repeats with period
// p. A run's first kRunWalked pixels are walked; when their last three
// colours show period 1 or 2 the rest is that pattern, exactly, and the
// carry out of the run is P minus its last colour. Otherwise the rest is
// walked pixel by pixel until a pattern shows.
//
// A window of lanes walks a run by its kept pixels only: the first
// kRunWalked, and the last one when the run's length leaves an odd number
// after them, so that the pixels left out are an even number and the last
// kept pixel receives, from a run of period 1 or 2, the carry its true
// neighbour passes on. The kept pixels carry the run's length in their
// byte 3 (LayOutRuns). Expanding the window (ExpandRuns) fills the pixels
// left out, and, where a run's walked pixels show no pattern, walks the
// frame from there pixel by pixel from the true carry until a kept pixel
// comes out with the colour the lanes gave it: from there on their chain
// and the frame's agree.
// Included inside the anonymous namespace of each user, so each copy is
// compiled with that file's flags.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kest/pixel.h"

namespace kest {
namespace {

struct Carry {
  int red;
  int green;
  int blue;
};

// A run's first pixels, walked before a pattern is looked for.
constexpr int32_t kRunWalked = 4;

inline uint32_t OwnColour(const Pixel* pixel) {
  uint32_t value;
  std::memcpy(&value, pixel, sizeof value);
  return value;
}

inline bool SameColour(uint32_t a, uint32_t b) { return ((a ^ b) & 0xFFFFFFu) == 0; }

// The carry a pixel of colour `own` passes on when given `colour`.
inline Carry CarryOf(uint32_t own, uint32_t colour) {
  return Carry{static_cast<int>(own >> 16 & 0xFF) - static_cast<int>(colour >> 16 & 0xFF),
               static_cast<int>(own >> 8 & 0xFF) - static_cast<int>(colour >> 8 & 0xFF),
               static_cast<int>(own & 0xFF) - static_cast<int>(colour & 0xFF)};
}

// Pixels from `at` down to 0 with the colour of pixel `at` (bytes 0..2).
inline int32_t RunLength(const Pixel* pixels, int32_t at) {
  const uint32_t own = OwnColour(pixels + at) & 0xFFFFFFu;
  int32_t k = at - 1;
#if defined(__SSE2__)
  const __m128i colours = _mm_set1_epi32(0xFFFFFF);
  const __m128i pattern = _mm_set1_epi32(static_cast<int>(own));
  while (k >= 7) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + k - 7));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + k - 3));
    const __m128i differ =
        _mm_and_si128(_mm_or_si128(_mm_xor_si128(low, pattern), _mm_xor_si128(high, pattern)), colours);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(differ, _mm_setzero_si128())) != 0xFFFF) break;
    k -= 8;
  }
#endif
  while (k >= 0 && SameColour(OwnColour(pixels + k), own)) --k;
  return at - k;
}

// A window is walked by runs when at least kRunsPayFromEighths eighths of
// its pixels repeat the one before them (on the interface frame, 7 was
// faster than 4 or 6; on photos, whose windows repeat less, it is the same),
// as told by one pair of pixels in each kRunsSampleStride: one a cache line,
// as many lines read as a denser sample, and a quarter of its work. The
// count stops as soon as the pairs that differ are too many for the window
// to pass, which on a photo is within its first few hundred pairs.
constexpr int32_t kRunsPayFromEighths = 7;
constexpr int32_t kRunsSampleStride = 16;
inline bool RunsPay(const Pixel* pixels, int32_t top, int32_t window) {
  if (window < 2) return false;
  const int32_t pairs = (window - 2) / kRunsSampleStride + 1;
  // Passes while repeats * 8 >= pairs * kRunsPayFromEighths, repeats being
  // pairs - differing.
  const int32_t differing_most = pairs - (pairs * kRunsPayFromEighths + 7) / 8;
  int32_t differing = 0;
  const Pixel* pair = pixels + top - window;
  for (int32_t i = 0; i < pairs; ++i, pair += kRunsSampleStride) {
    uint64_t two;
    std::memcpy(&two, pair, sizeof two);
    if (((two ^ (two >> 32)) & 0xFFFFFFu) != 0 && ++differing > differing_most) return false;
  }
  return true;
}

// A window's kept pixels carry, in byte 3 (which the chains do not read),
// what expanding them needs: 0 for a pixel of its own; for the first of a
// run's kRunWalked walked pixels kRunFlag with the run's length in the
// walked pixels' bytes 3, high byte first (the odd last kept one has 0).
constexpr uint32_t kRunFlag = 0x80000000u;

// Where a window puts the n-th kept pixel: lane n / length, step n % length,
// at step * lanes + lane; Next gives them in order.
template <int kLanes>
struct LanePlaces {
  int32_t length;
  int32_t step = 0;
  int32_t lane = 0;
  int32_t Next() {
    const int32_t place = step * kLanes + lane;
    if (++step == length) {
      step = 0;
      ++lane;
    }
    return place;
  }
};

// Lays out pixels from `top - 1` down to `bottom` until `capacity` kept
// pixels are placed; returns the lowest pixel taken (the next window's top),
// and the kept pixels placed in `taken`. A run longer than kRunWalked + 1
// keeps its first kRunWalked pixels and, when what is left after them is
// odd, its last; a run the window's end cuts keeps all it takes.
template <int kLanes>
int32_t LayOutRuns(const Pixel* pixels, int32_t top, int32_t bottom, int32_t length, uint32_t* originals,
                   int32_t* taken) {
  LanePlaces<kLanes> places{length};
  const int32_t capacity = kLanes * length;
  int32_t n = 0;
  int32_t at = top - 1;
  while (at >= bottom && n < capacity) {
    const uint32_t own = OwnColour(pixels + at) & 0xFFFFFFu;
    const int32_t run = at > bottom && SameColour(OwnColour(pixels + at - 1), own)
                            ? std::min(RunLength(pixels, at), at - bottom + 1)
                            : 1;
    if (run <= kRunWalked + 1 || capacity - n < kRunWalked + 1) {
      const int32_t kept = std::min(run, capacity - n);
      for (int32_t i = 0; i < kept; ++i) originals[places.Next()] = own;
      n += kept;
      at -= kept;
      continue;
    }
    const auto word = static_cast<uint32_t>(run);
    static_assert(kRunWalked == 4, "a run's length fills the bytes 3 of its walked pixels");
    originals[places.Next()] = own | kRunFlag | (word >> 24) << 24;
    originals[places.Next()] = own | (word >> 16 & 0xFF) << 24;
    originals[places.Next()] = own | (word >> 8 & 0xFF) << 24;
    originals[places.Next()] = own | (word & 0xFF) << 24;
    n += kRunWalked;
    if ((run - kRunWalked) & 1) {
      originals[places.Next()] = own;
      ++n;
    }
    at -= run;
  }
  *taken = n;
  return at + 1;
}

// The pixels from `at` down, `count` of them, given `first` and `second` by
// turns (pixel `at` the first), each with its own byte 3.
inline void FillRun(Pixel* pixels, int32_t at, int32_t count, uint32_t first, uint32_t second) {
  int32_t k = at - count + 1;
  // Pixel k's colour: the first when at - k is even.
  const auto colour_at = [&](int32_t i) { return ((at - i) & 1) == 0 ? first : second; };
#if defined(__SSE2__)
  const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i pattern = _mm_setr_epi32(static_cast<int>(colour_at(k)), static_cast<int>(colour_at(k + 1)),
                                         static_cast<int>(colour_at(k)), static_cast<int>(colour_at(k + 1)));
  for (; k + 3 <= at; k += 4) {
    __m128i* four = reinterpret_cast<__m128i*>(pixels + k);
    _mm_storeu_si128(four, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(four), fourth), pattern));
  }
#endif
  for (; k <= at; ++k) {
    const uint32_t value = colour_at(k) | (OwnColour(pixels + k) & 0xFF000000u);
    std::memcpy(pixels + k, &value, sizeof value);
  }
}

inline void PutColour(Pixel* pixel, uint32_t colour) {
  const uint32_t value = colour | (OwnColour(pixel) & 0xFF000000u);
  std::memcpy(pixel, &value, sizeof value);
}

// The last colours chosen along a run, newest first; `known` of them.
struct RunColours {
  uint32_t last[3];
  int known = 0;
  void Push(uint32_t colour) {
    last[2] = last[1];
    last[1] = last[0];
    last[0] = colour;
    ++known;
  }
  // Period 1 or 2 shown, so the run repeats from here.
  int Period() const {
    if (known >= 2 && last[0] == last[1]) return 1;
    if (known >= 3 && last[0] == last[2]) return 2;
    return 0;
  }
};

// The rest of a run of colour `own`, `count` pixels from `at` down, after
// the colours in `seen`, from `carry`: walked by `step` until a pattern
// shows, then filled with it. `carry` becomes what the run passes on.
template <typename Step>
void WalkRunRest(Step& step, Pixel* pixels, uint32_t own, int32_t at, int32_t count, RunColours seen,
                 Carry* carry) {
  while (count > 0) {
    const int period = seen.Period();
    if (period == 1) {
      FillRun(pixels, at, count, seen.last[0], seen.last[0]);
      *carry = CarryOf(own, seen.last[0]);
      return;
    }
    if (period == 2) {
      // Next comes last[1], then last[0], by turns.
      FillRun(pixels, at, count, seen.last[1], seen.last[0]);
      *carry = CarryOf(own, seen.last[(count & 1) == 0 ? 0 : 1]);
      return;
    }
    const uint32_t colour = step(own, carry);
    PutColour(pixels + at, colour);
    seen.Push(colour);
    --at;
    --count;
  }
}

// Pixels from `at` down to `bottom`, as long as they have colour `own`,
// given `first` and `second` by turns (pixel `at` the first), each with its
// own byte 3; returns how many. One pass that tests and fills a vector of
// pixels at a time: the run's length is not needed before its pixels are
// written.
inline int32_t FillWhileSame(Pixel* pixels, int32_t at, int32_t bottom, uint32_t own, uint32_t first,
                             uint32_t second) {
  int32_t k = at;
  // In each vector of an even number of pixels from pixel k down, k as far
  // from `at` as an even number, the odd lanes are an even distance from
  // `at`: they take `first`.
#if defined(__AVX512F__)
  {
    const __m512i colours = _mm512_set1_epi32(0xFFFFFF);
    const __m512i wanted = _mm512_set1_epi32(static_cast<int>(own & 0xFFFFFFu));
    const __m512i fourth = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    const __m512i pattern = _mm512_mask_blend_epi32(0xAAAA, _mm512_set1_epi32(static_cast<int>(second)),
                                                    _mm512_set1_epi32(static_cast<int>(first)));
    for (; k - 15 >= bottom; k -= 16) {
      Pixel* sixteen = pixels + k - 15;
      const __m512i read = _mm512_loadu_si512(sixteen);
      if (_mm512_test_epi32_mask(_mm512_xor_si512(read, wanted), colours) != 0) break;
      // (read & fourth) | pattern
      _mm512_storeu_si512(sixteen, _mm512_ternarylogic_epi32(read, fourth, pattern, 0xEA));
    }
  }
#elif defined(__AVX2__)
  {
    const __m256i colours = _mm256_set1_epi32(0xFFFFFF);
    const __m256i wanted = _mm256_set1_epi32(static_cast<int>(own & 0xFFFFFFu));
    const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i pattern = _mm256_blend_epi32(_mm256_set1_epi32(static_cast<int>(second)),
                                               _mm256_set1_epi32(static_cast<int>(first)), 0xAA);
    for (; k - 7 >= bottom; k -= 8) {
      __m256i* eight = reinterpret_cast<__m256i*>(pixels + k - 7);
      const __m256i read = _mm256_loadu_si256(eight);
      if (!_mm256_testz_si256(_mm256_xor_si256(read, wanted), colours)) break;
      _mm256_storeu_si256(eight, _mm256_or_si256(_mm256_and_si256(read, fourth), pattern));
    }
  }
#elif defined(__SSE2__)
  {
    const __m128i colours = _mm_set1_epi32(0xFFFFFF);
    const __m128i wanted = _mm_set1_epi32(static_cast<int>(own & 0xFFFFFFu));
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i pattern = _mm_setr_epi32(static_cast<int>(second), static_cast<int>(first),
                                           static_cast<int>(second), static_cast<int>(first));
    for (; k - 3 >= bottom; k -= 4) {
      __m128i* four = reinterpret_cast<__m128i*>(pixels + k - 3);
      const __m128i read = _mm_loadu_si128(four);
      const __m128i differ = _mm_and_si128(_mm_xor_si128(read, wanted), colours);
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(differ, _mm_setzero_si128())) != 0xFFFF) break;
      _mm_storeu_si128(four, _mm_or_si128(_mm_and_si128(read, fourth), pattern));
    }
  }
#endif
  for (; k >= bottom && SameColour(OwnColour(pixels + k), own); --k)
    PutColour(pixels + k, ((at - k) & 1) == 0 ? first : second);
  return at - k;
}

// MendChain (carry_windows.h) over a chain's runs: walks a chain of
// `length` pixels again from its true incoming carry until a pixel comes
// out with the colour it already has (returns true), or to its end (false,
// `carry` then what it passes on). Step t's pixel has colour own_at(t)
// (bytes 0..2), was given colour_at(t), and give(t, colour) gives it
// another. Within a run, once its colours show period 1 or 2, the rest of
// it takes the pattern with no search: a chain that entered a run of
// period 2 out of step with the truth stays so to the run's end, and such
// runs are most of what long mends walk.
template <typename Step, typename OwnAt, typename ColourAt, typename Give>
bool MendChainByRuns(Step& step, int32_t length, OwnAt own_at, ColourAt colour_at, Give give, Carry* carry) {
  for (int32_t t = 0; t < length;) {
    const uint32_t own = own_at(t) & 0xFFFFFFu;
    uint32_t colour = step(own, carry);
    if (colour == colour_at(t)) return true;
    give(t, colour);
    if (++t == length || (own_at(t) & 0xFFFFFFu) != own) continue;
    // A run: walked on until its colours show period 1 or 2.
    RunColours seen{};
    seen.Push(colour);
    int period = 0;
    do {
      colour = step(own, carry);
      if (colour == colour_at(t)) return true;
      give(t, colour);
      seen.Push(colour);
      ++t;
      period = seen.Period();
    } while (period == 0 && t < length && (own_at(t) & 0xFFFFFFu) == own);
    if (period == 0) continue;
    // Next comes last[0] again (period 1), or last[1] then last[0] by turns.
    const uint32_t next[2] = {seen.last[period == 1 ? 0 : 1], seen.last[0]};
    int turn = 0;
    for (; t < length && (own_at(t) & 0xFFFFFFu) == own; ++t, turn ^= 1) {
      if (next[turn] == colour_at(t)) return true;
      give(t, next[turn]);
      *carry = CarryOf(own, next[turn]);
    }
  }
  return false;
}

// Pixels from `top - 1` down to `bottom` in one chain from `carry`, run by
// run; returns the carry passed on. A run's pixels are walked until their
// colours show period 1 or 2 (RunColours), and the rest of it is filled
// with that pattern as far as its colour goes.
template <typename Step>
Carry WalkChainByRuns(Step& step, Pixel* pixels, int32_t top, int32_t bottom, Carry carry) {
  for (int32_t at = top - 1; at >= bottom;) {
    const uint32_t own = OwnColour(pixels + at);
    RunColours seen{};
    int period = 0;
    do {
      const uint32_t colour = step(own, &carry);
      PutColour(pixels + at, colour);
      seen.Push(colour);
      --at;
      period = seen.Period();
    } while (period == 0 && at >= bottom && SameColour(OwnColour(pixels + at), own));
    if (period == 0 || at < bottom) continue;
    // Next comes last[0] again (period 1), or last[1] then last[0] by turns.
    const uint32_t first = seen.last[period == 1 ? 0 : 1];
    const uint32_t second = seen.last[0];
    const int32_t filled = FillWhileSame(pixels, at, bottom, own, first, second);
    if (filled > 0) carry = CarryOf(own, (filled & 1) != 0 ? first : second);
    at -= filled;
  }
  return carry;
}

// The `taken` kept pixels of `linear` in lanes of `steps` steps, the n-th at
// step n % steps of lane n / steps; the places after them (fewer than
// kLanes) hold a copy of the last, walked and then ignored: they can only
// follow the window's last pixel.
template <int kLanes>
void PlaceInLanes(const uint32_t* linear, int32_t taken, int32_t steps, uint32_t* originals) {
  const uint32_t spare = linear[taken - 1] & 0xFFFFFFu;
  for (int c = 0; c < kLanes; ++c) {
    const int32_t first = c * steps;
    const int32_t real = std::max(0, std::min(steps, taken - first));
    for (int32_t t = 0; t < real; ++t) originals[t * kLanes + c] = linear[first + t];
    for (int32_t t = real; t < steps; ++t) originals[t * kLanes + c] = spare;
  }
}

// A window laid out by LayOutRuns and PlaceInLanes (pixels `top - 1` down,
// `taken` kept pixels over `steps` steps of kLanes lanes) whose lanes' chain
// is `colours`, written to the frame; returns what the frame's pixels pass on.
template <int kLanes, typename Step>
Carry ExpandRuns(Step& step, Pixel* pixels, int32_t top, int32_t steps, int32_t taken,
                 const uint32_t* originals, const uint32_t* colours) {
  LanePlaces<kLanes> places{steps};
  bool mending = false;  // the frame's chain differs from the lanes' here
  Carry true_carry{0, 0, 0};
  int32_t at = top - 1;
  int32_t place = 0;
  for (int32_t n = 0; n < taken;) {
    place = places.Next();
    const uint32_t word = originals[place];
    const uint32_t own = word & 0xFFFFFFu;
    if ((word & kRunFlag) == 0) {
      uint32_t colour = colours[place];
      if (mending) {
        const uint32_t lanes_colour = colour;
        colour = step(own, &true_carry);
        mending = colour != lanes_colour;
      }
      PutColour(pixels + at, colour);
      --at;
      ++n;
      continue;
    }
    // A run: its walked pixels, then those left out and the odd last kept.
    int32_t run = 0;
    RunColours seen;
    for (int32_t i = 0; i < kRunWalked; ++i) {
      if (i > 0) place = places.Next();
      run = run << 8 | static_cast<int32_t>(originals[place] >> 24 & (i == 0 ? 0x7F : 0xFF));
      uint32_t colour = colours[place];
      if (mending) {
        const uint32_t lanes_colour = colour;
        colour = step(own, &true_carry);
        mending = colour != lanes_colour;
      }
      PutColour(pixels + at - i, colour);
      seen.Push(colour);
    }
    n += kRunWalked;
    const int32_t rest = run - kRunWalked;
    if (!mending && seen.Period() == 0) {
      mending = true;
      true_carry = CarryOf(own, seen.last[0]);
    }
    Carry rest_carry = true_carry;
    WalkRunRest(step, pixels, own, at - kRunWalked, rest, seen, &rest_carry);
    if (mending) true_carry = rest_carry;
    if (rest & 1) {
      place = places.Next();
      ++n;
      if (mending) mending = (OwnColour(pixels + at - run + 1) & 0xFFFFFFu) != colours[place];
    }
    at -= run;
  }
  // The lanes' chain passes on what its last pixel does: a run's last kept
  // one receives from its own run what the pixels left out would pass on.
  return mending ? true_carry : CarryOf(originals[place], colours[place]);
}

}  // namespace
}  // namespace kest
