// Built with no instruction-set flag (see tests/CMakeLists.txt): the SSE4.1
// code is enabled by a target attribute, as the module's pext functions
// enable bmi2. GCC realigns the frames of SSE4.1 files on its own for
// 32-bit Windows (its -mstackrealign default when SSE is on), but not those
// of such a function in a file without the flag: there, only the 32-bit
// build's assumption of a 4-byte aligned stack does.
#include <immintrin.h>

#include "tests/support/aligned_slot.h"

namespace kest::test {

__attribute__((target("sse4.1"))) std::uint32_t AlignedSlotSse41Attribute(TouchLanes touch,
                                                                          std::uint32_t seed) {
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
