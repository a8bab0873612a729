// The fill of an answer block with SSE4.1, 8 colours of the cell a vector
// (pixel/generic/answer_fill.h), and into a byte block, the pruning of a candidate list
// (pixel/generic/answer_prune.h), and a small cell's winners and packing
// (pixel/x86/answer_pack_sse.h).
#include <smmintrin.h>

#include "pixel/generic/answer_fill.h"
#include "pixel/generic/answer_prune.h"
#include "pixel/x86/answer_pack_sse.h"
#include "pixel/x86/sse41_primitives.h"
#include "pixel/x86/x86_kernels.h"

namespace kest {

namespace {

// The pruning's primitives beyond the fill's.
struct PruneLanesSse41 : Lanes16Sse41 {
  static Vec Max(Vec a, Vec b) { return _mm_max_epi16(a, b); }
  static Vec CmpEq(Vec a, Vec b) { return _mm_cmpeq_epi16(a, b); }
  // The first operand is the one inverted: the result is ~a & b, so lanes set in a mask passed as
  // `a` come out zero.
  static Vec AndNot(Vec a, Vec b) { return _mm_andnot_si128(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
  static Vec LoadBytes(const uint8_t* p) {
    return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  }
  // Signed packing keeps a full lane (-1) as byte 0xFF and a clear one as 0, so each lane gives
  // one bit: lanes 0 and 3 set give 9. The zero vector fills the upper 8 bytes.
  static uint32_t LaneBits(Vec mask) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(mask, _mm_setzero_si128()))) & 0xFFu;
  }
  static bool AnyLane(Vec mask) { return _mm_testz_si128(mask, mask) == 0; }
  static Vec LoadWide(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  // The cast keeps the low 8 bits: 200 is stored as 0xC8, which the unsigned byte operations here
  // read as 200 again.
  static Vec SplatByte(int v) { return _mm_set1_epi8(static_cast<char>(v)); }
  static Vec SubSatBytes(Vec a, Vec b) { return _mm_subs_epu8(a, b); }
  static Vec AddSatBytes(Vec a, Vec b) { return _mm_adds_epu8(a, b); }
  static Vec CmpEqBytes(Vec a, Vec b) { return _mm_cmpeq_epi8(a, b); }
  static Vec MaxBytes(Vec a, Vec b) { return _mm_max_epu8(a, b); }
  static Vec WidenLow(Vec v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
  static Vec WidenHigh(Vec v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
  // The byte each lane of WidenLow came from, as HighPlaces is for WidenHigh; the two pairs must
  // keep the same order.
  static Vec LowPlaces() { return _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7); }
  static Vec HighPlaces() { return _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15); }
  // The unsigned least (phminposuw).
  static int LeastLane(Vec v) { return _mm_extract_epi16(_mm_minpos_epu16(v), 0); }
};

// The fill into bytes' primitives beyond the fill's.
struct FillBytesLanesSse41 : Lanes16Sse41 {
  static Vec TableOf(const uint8_t* table) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table));
  }
  // In one 128-bit vector packus already leaves low's 8 lanes before high's, so no permute
  // follows. pshufb indexes by a byte's low 4 bits, so positions must be below 16.
  static void StoreRanks(uint8_t* out, Vec low, Vec high, Vec table) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(table, _mm_packus_epi16(low, high)));
  }
};

}  // namespace

void FillAnswerBytesSse41(const AnswerCell& cell, const uint8_t* table, uint8_t* bytes) {
  FillAnswerBytesWith<FillBytesLanesSse41>(cell, table, bytes);
}

void FillAnswersSse41(const AnswerCell& cell, uint16_t* positions) {
  FillAnswersWith<Lanes16Sse41>(cell, positions);
}

// Reads 512 positions, each below 16: 17 would be counted as candidate 1.
uint32_t SmallCellWinnersSse41(const uint16_t* positions) { return WinnersOfSmallCell(positions); }

// Reads 16 bytes of `rank` and writes 64 * bits bytes to `block`: 64 at 1 bit, 512 at 8.
void PackSmallCellSse41(const uint16_t* positions, const uint8_t* rank, uint32_t bits, uint32_t* block) {
  PackSmallCell(positions, rank, bits, block);
}

void PruneColumnsSse41(const PruneColumns& columns, uint32_t count, const PruneBox& box, uint32_t* kept) {
  PruneColumnsWith<PruneLanesSse41>(columns, count, box, kept);
}

}  // namespace kest
