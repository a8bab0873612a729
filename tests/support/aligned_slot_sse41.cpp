// Built with the SSE4.1 files' flags (see tests/CMakeLists.txt).
#include <immintrin.h>

#include "tests/support/aligned_slot.h"

namespace kest::test {

std::uint32_t AlignedSlotSse41(TouchLanes touch, std::uint32_t seed) {
  alignas(16) std::uint32_t lanes[4];
  for (std::uint32_t& lane : lanes) lane = seed = seed * 1103515245u + 12345u;
  touch(lanes, 4);
  __m128i vector;
  // movdqa faults on an address that is not a multiple of 16.
  asm volatile("movdqa %1, %0" : "=x"(vector) : "m"(lanes));
  const __m128i folded = _mm_xor_si128(vector, _mm_shuffle_epi32(vector, 0x4E));
  return static_cast<std::uint32_t>(_mm_extract_epi32(folded, 0) ^ _mm_extract_epi32(folded, 1));
}

}  // namespace kest::test
