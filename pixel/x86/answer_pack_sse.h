// The answer blocks' packing of a cell of at most 16 candidates (see
// AnswerWinners and AnswerPack in pixel/answer_blocks.h) in 128-bit vectors
// with SSSE3 and SSE4.1 instructions, shared by the SSE4.1 and AVX2 sets:
// 16 of the fill's positions a step, narrowed to bytes, mapped through a
// table of 16 with pshufb, and packed by multiply-adds or a movemask.
// Internal to each including file (anonymous namespace), compiled with its
// flags.
#pragma once

#include <smmintrin.h>

#include <cstdint>
#include <cstring>

namespace kest {
namespace {

inline __m128i PositionBytes(const uint16_t* positions) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(positions));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(positions + 8));
  return _mm_packus_epi16(low, high);
}

// Bit c set when some colour's position is candidate c (positions < 16):
// each byte mapped to its bit, the low 8 and the high 8 apart.
inline uint32_t WinnersOfSmallCell(const uint16_t* positions) {
  const __m128i low_bits = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i high_bits = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128);
  __m128i low = _mm_setzero_si128();
  __m128i high = _mm_setzero_si128();
  for (int p = 0; p < 512; p += 16) {
    const __m128i bytes = PositionBytes(positions + p);
    low = _mm_or_si128(low, _mm_shuffle_epi8(low_bits, bytes));
    high = _mm_or_si128(high, _mm_shuffle_epi8(high_bits, bytes));
  }
  // Each 16-bit lane's two bytes folded into its low one; then low's in the
  // low byte and high's in the high byte of each lane, the lanes ORed.
  low = _mm_or_si128(low, _mm_srli_epi16(low, 8));
  high = _mm_or_si128(high, _mm_srli_epi16(high, 8));
  __m128i both = _mm_or_si128(_mm_and_si128(low, _mm_set1_epi16(0xFF)), _mm_slli_epi16(high, 8));
  both = _mm_or_si128(both, _mm_srli_si128(both, 8));
  both = _mm_or_si128(both, _mm_srli_si128(both, 4));
  both = _mm_or_si128(both, _mm_srli_si128(both, 2));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(both)) & 0xFFFFu;
}

// Colour p's rank[positions[p]] at bit p * bits (bits 1, 2, 4 or 8).
inline void PackSmallCell(const uint16_t* positions, const uint8_t* rank, uint32_t bits, uint32_t* block) {
  const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rank));
  auto* out = reinterpret_cast<uint8_t*>(block);
  for (int p = 0; p < 512; p += 16) {
    const __m128i ranks = _mm_shuffle_epi8(table, PositionBytes(positions + p));
    if (bits == 8) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + p), ranks);
    } else if (bits == 4) {
      const __m128i pairs = _mm_maddubs_epi16(ranks, _mm_set1_epi16(0x1001));  // r0 + 16 r1
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + p / 2), _mm_packus_epi16(pairs, pairs));
    } else if (bits == 2) {
      const __m128i pairs = _mm_maddubs_epi16(ranks, _mm_set1_epi16(0x0401));   // r0 + 4 r1
      const __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00100001));  // + 16 (r2 + 4 r3)
      const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(quads, quads), _mm_setzero_si128());
      const uint32_t word = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
      std::memcpy(out + p / 4, &word, sizeof word);
    } else {
      const auto mask = static_cast<uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(ranks, 7)));
      std::memcpy(out + p / 8, &mask, sizeof mask);
    }
  }
}

}  // namespace
}  // namespace kest
