// Built with the AVX-512 files' flags (see tests/CMakeLists.txt), for
// Windows.
#include <immintrin.h>

#include "tests/support/aligned_slot.h"

namespace kest::test {

std::uint32_t AlignedSlotAvx512(TouchLanes touch, std::uint32_t seed) {
#if defined(_WIN64)
  // Aligned to 16, as every Windows x64 frame, as GCC's own 64-byte spill
  // slots are there: the move must be assembled as an unaligned one.
  alignas(16) std::uint32_t lanes[16];
#else
  // Aligned to 64 as GCC aligns a ZMM spill slot: the frame must be
  // realigned when the host's stack is aligned to 4 bytes only.
  alignas(64) std::uint32_t lanes[16];
#endif
  for (std::uint32_t& lane : lanes) lane = seed = seed * 1103515245u + 12345u;
  touch(lanes, 16);
  __m512i vector;
  // vmovdqa64 faults on an address that is not a multiple of 64, unless it
  // is assembled as vmovdqu64.
  asm volatile("vmovdqa64 %1, %0" : "=v"(vector) : "m"(lanes));
  std::uint32_t out[16];
  _mm512_storeu_si512(out, vector);
  std::uint32_t folded = 0;
  for (std::uint32_t lane : out) folded ^= lane;
  return folded;
}

}  // namespace kest::test
