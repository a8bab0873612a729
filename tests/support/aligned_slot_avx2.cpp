// Built with the AVX2 files' flags (see tests/CMakeLists.txt), for 64-bit
// Windows only.
#include <immintrin.h>

#include "tests/support/aligned_slot.h"

namespace kest::test {

std::uint32_t AlignedSlotAvx2(TouchLanes touch, std::uint32_t seed) {
  // Aligned to 16, as every Windows x64 frame: at an address that is a
  // multiple of 32 or not, depending on the stack the host gives. GCC's own
  // 32-byte spill slots are no better aligned.
  alignas(16) std::uint32_t lanes[8];
  for (std::uint32_t& lane : lanes) lane = seed = seed * 1103515245u + 12345u;
  touch(lanes, 8);
  __m256i vector;
  // vmovdqa faults on an address that is not a multiple of 32, unless it is
  // assembled as vmovdqu.
  asm volatile("vmovdqa %1, %0" : "=x"(vector) : "m"(lanes));
  const __m128i halves = _mm_xor_si128(_mm256_castsi256_si128(vector), _mm256_extracti128_si256(vector, 1));
  const __m128i folded = _mm_xor_si128(halves, _mm_shuffle_epi32(halves, 0x4E));
  return static_cast<std::uint32_t>(_mm_extract_epi32(folded, 0) ^ _mm_extract_epi32(folded, 1));
}

}  // namespace kest::test
