// The fill of an answer block with AVX-512, 32 colours of the cell a vector
// (pixel/generic/answer_fill.h): half the AVX2 fill's steps for each
// candidate, and into a byte block; and a small cell's packing at a byte a colour, 64 colours a
// step (the SSE4.1 code of pixel/x86/answer_pack_sse.h at the other
// widths).
#include <immintrin.h>

#include "pixel/generic/answer_fill.h"
#include "pixel/x86/answer_pack_sse.h"
#include "pixel/x86/avx512_primitives.h"
#include "pixel/x86/x86_kernels.h"

namespace kest {

namespace {

// The fill's primitives beyond those the reduction loops share, from GCC's
// vector extensions where its intrinsics would start from an undefined
// vector (see avx512_primitives.h).
struct FillLanesAvx512 : Lanes16Avx512 {
  static Vec LaneIndex() {
    alignas(64) static constexpr uint16_t kIndex[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                        11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                                        22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    return _mm512_load_si512(kIndex);
  }
  static Vec Min(Vec a, Vec b) {
    const Signed16x32 x = reinterpret_cast<Signed16x32>(a);
    const Signed16x32 y = reinterpret_cast<Signed16x32>(b);
    return reinterpret_cast<Vec>(x < y ? x : y);
  }
  static Vec CmpGt(Vec a, Vec b) {
    return reinterpret_cast<Vec>(reinterpret_cast<Signed16x32>(a) > reinterpret_cast<Signed16x32>(b));
  }
  static Vec And(Vec a, Vec b) { return _mm512_and_si512(a, b); }
  // The second where the mask is set, else the first.
  static Vec Blend(Vec a, Vec b, Vec mask) {
    return _mm512_mask_blend_epi16(_mm512_movepi16_mask(mask), a, b);
  }
  template <int n>
  static Vec ShiftRight(Vec a) {
    return reinterpret_cast<Vec>(reinterpret_cast<Unsigned16x32>(a) >> n);
  }
  static void Store(uint16_t* p, Vec v) { _mm512_storeu_si512(p, v); }
};

// The fill into bytes' primitives beyond the fill's: packus interleaves
// the two vectors' 128-bit lanes, put back in order by the permute (the
// zero-masked forms with every lane kept: GCC 12's plain ones start from an
// undefined vector).
struct FillBytesLanesAvx512 : FillLanesAvx512 {
  static Vec TableOf(const uint8_t* table) {
    return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
  }
  static void StoreRanks(uint8_t* out, Vec low, Vec high, Vec table) {
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    const __m512i bytes = _mm512_maskz_permutexvar_epi64(0xFF, order, _mm512_packus_epi16(low, high));
    _mm512_storeu_si512(out, _mm512_shuffle_epi8(table, bytes));
  }
};

}  // namespace

void FillAnswerBytesAvx512(const AnswerCell& cell, const uint8_t* table, uint8_t* bytes) {
  FillAnswerBytesWith<FillBytesLanesAvx512>(cell, table, bytes);
}

void FillAnswersAvx512(const AnswerCell& cell, uint16_t* positions) {
  FillAnswersWith<FillLanesAvx512>(cell, positions);
}

// Byte blocks, the nearest mode's (most cells of a photo), 64 positions a
// step: narrowed to bytes by packus, which interleaves the two vectors'
// 128-bit lanes (put back in order by the permute), mapped through the
// table of 16 in every lane.
void PackSmallCellAvx512(const uint16_t* positions, const uint8_t* rank, uint32_t bits, uint32_t* block) {
  if (bits != 8) return PackSmallCell(positions, rank, bits, block);
  // The zero-masked forms with every lane kept: GCC 12's plain ones start
  // from an undefined vector (see avx512_primitives.h).
  const __m512i table =
      _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rank)));
  const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
  auto* out = reinterpret_cast<uint8_t*>(block);
  for (int p = 0; p < 512; p += 64) {
    const __m512i low = _mm512_loadu_si512(positions + p);
    const __m512i high = _mm512_loadu_si512(positions + p + 32);
    const __m512i ranks = _mm512_shuffle_epi8(table, _mm512_packus_epi16(low, high));
    _mm512_storeu_si512(out + p, _mm512_maskz_permutexvar_epi64(0xFF, order, ranks));
  }
}

}  // namespace kest
