// The fill of an answer block with AVX2, 16 colours of the cell a vector
// (pixel/generic/answer_fill.h), and into a byte block, the pruning of a candidate list
// (pixel/generic/answer_prune.h), and a small cell's winners and packing
// (pixel/x86/answer_pack_sse.h).
#include <immintrin.h>

#include "pixel/generic/answer_fill.h"
#include "pixel/generic/answer_prune.h"
#include "pixel/x86/answer_pack_sse.h"
#include "pixel/x86/avx2_primitives.h"
#include "pixel/x86/x86_kernels.h"

namespace kest {

namespace {

// The pruning's primitives beyond the fill's.
struct PruneLanesAvx2 : Lanes16Avx2 {
  static Vec Max(Vec a, Vec b) { return _mm256_max_epi16(a, b); }
  static Vec CmpEq(Vec a, Vec b) { return _mm256_cmpeq_epi16(a, b); }
  static Vec AndNot(Vec a, Vec b) { return _mm256_andnot_si256(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  static Vec LoadBytes(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  // Each lane's mask narrowed to a byte, the two halves' bytes brought
  // together (packs works within each half), one bit a lane.
  static uint32_t LaneBits(Vec mask) {
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(mask, _mm256_setzero_si256()), 0xD8);
    return static_cast<uint32_t>(_mm256_movemask_epi8(bytes)) & 0xFFFFu;
  }
  static bool AnyLane(Vec mask) { return _mm256_testz_si256(mask, mask) == 0; }
  static Vec LoadWide(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static Vec SplatByte(int v) { return _mm256_set1_epi8(static_cast<char>(v)); }
  static Vec SubSatBytes(Vec a, Vec b) { return _mm256_subs_epu8(a, b); }
  static Vec AddSatBytes(Vec a, Vec b) { return _mm256_adds_epu8(a, b); }
  static Vec CmpEqBytes(Vec a, Vec b) { return _mm256_cmpeq_epi8(a, b); }
  static Vec MaxBytes(Vec a, Vec b) { return _mm256_max_epu8(a, b); }
  // unpack works within each 16-byte half.
  static Vec WidenLow(Vec v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
  static Vec WidenHigh(Vec v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
  static Vec LowPlaces() { return _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23); }
  static Vec HighPlaces() {
    return _mm256_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
  }
  // The unsigned least of the halves, then of 8 (phminposuw).
  static int LeastLane(Vec v) {
    const __m128i halves = _mm_min_epu16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return _mm_extract_epi16(_mm_minpos_epu16(halves), 0);
  }
};

// The fill into bytes' primitives beyond the fill's: packus works within
// each 16-byte half, put back in order by the permute.
struct FillBytesLanesAvx2 : Lanes16Avx2 {
  static Vec TableOf(const uint8_t* table) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
  }
  static void StoreRanks(uint8_t* out, Vec low, Vec high, Vec table) {
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_shuffle_epi8(table, bytes));
  }
};

}  // namespace

void FillAnswerBytesAvx2(const AnswerCell& cell, const uint8_t* table, uint8_t* bytes) {
  FillAnswerBytesWith<FillBytesLanesAvx2>(cell, table, bytes);
}

void FillAnswersAvx2(const AnswerCell& cell, uint16_t* positions) {
  FillAnswersWith<Lanes16Avx2>(cell, positions);
}

uint32_t SmallCellWinnersAvx2(const uint16_t* positions) { return WinnersOfSmallCell(positions); }

void PackSmallCellAvx2(const uint16_t* positions, const uint8_t* rank, uint32_t bits, uint32_t* block) {
  PackSmallCell(positions, rank, bits, block);
}

void PruneColumnsAvx2(const PruneColumns& columns, uint32_t count, const PruneBox& box, uint32_t* kept) {
  PruneColumnsWith<PruneLanesAvx2>(columns, count, box, kept);
}

}  // namespace kest
