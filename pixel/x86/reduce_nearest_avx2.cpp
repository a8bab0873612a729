// The nearest mode with AVX2: up to 64 entries 16 pixels a step, every
// entry tried (the step of pixel/generic/nearest_across.h); beyond, the
// shared grid search over this file's primitives. Compiled with -mavx2 for
// this file alone.
#include "pixel/reduce_reference.h"
#include "pixel/x86/avx2_primitives.h"
#include "pixel/x86/x86_kernels.h"
// The shared algorithms, over the primitives above.
#include "pixel/generic/nearest_across.h"
#include "pixel/generic/nearest_search.h"

namespace kest {
namespace {

// Two vectors of eight pixels, their keys in the 16 lanes of one vector.
class AcrossAvx2 {
 public:
  static constexpr int kLanes = 8;
  using Vector = __m256i;

  AcrossAvx2(PaletteView palette, const uint32_t* colours)
      : count_(palette.count),
        colours_(colours),
        low_colours_(_mm256_load_si256(reinterpret_cast<const __m256i*>(colours))),
        high_colours_(_mm256_load_si256(reinterpret_cast<const __m256i*>(colours + 8))) {
    BroadcastEntries(palette, entries_);
  }

  static Vector Splat(uint32_t value) { return _mm256_set1_epi32(static_cast<int>(value)); }
  static Vector Load(const Pixel* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
  static void Store(Pixel* at, Vector colours, Vector own) {
    const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at),
                        _mm256_or_si256(colours, _mm256_and_si256(own, fourth)));
  }
  static Vector ColourBits(Vector v) { return _mm256_and_si256(v, _mm256_set1_epi32(0x00FFFFFF)); }
  static bool Equal(Vector first, Vector second, Vector last) {
    const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi32(ColourBits(first), last),
                                          _mm256_cmpeq_epi32(ColourBits(second), last));
    return _mm256_movemask_epi8(same) == -1;
  }
  static Vector Last(Vector v) { return _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(7)); }

  void Nearest(Vector first, Vector second, Vector* first_out, Vector* second_out) const {
    const Channels scaled = Scale(SplitPixels(first, second));
    const __m256i keys = NearestKeys(scaled, entries_, count_);
    const __m256i index = _mm256_and_si256(keys, _mm256_set1_epi16(63));
    const __m256i zero = _mm256_setzero_si256();
    *first_out = ColoursOf(_mm256_unpacklo_epi16(index, zero));
    *second_out = ColoursOf(_mm256_unpackhi_epi16(index, zero));
  }

 private:
  // Up to 16 entries the colours come from registers (a gather is slower).
  Vector ColoursOf(__m256i index) const {
    if (count_ <= 8) return _mm256_permutevar8x32_epi32(low_colours_, index);
    if (count_ <= 16) {
      return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(low_colours_, index),
                                _mm256_permutevar8x32_epi32(high_colours_, index),
                                _mm256_cmpgt_epi32(index, _mm256_set1_epi32(7)));
    }
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(colours_), index, 4);
  }

  EntryVectors entries_[kAcrossPixelsMax];
  int32_t count_;
  const uint32_t* colours_;
  __m256i low_colours_;
  __m256i high_colours_;
};

}  // namespace

void NearestAcrossAvx2(PaletteView palette, Pixel* pixels, int32_t count) {
  NearestAcrossInSteps<AcrossAvx2>(palette, pixels, count);
}

void NearestGridAvx2(CandidateGrid* grid, uint64_t* remembered, Pixel* pixels, int32_t count) {
  NearestGrid(grid, remembered, pixels, count);
}

}  // namespace kest
