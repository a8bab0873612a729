// Aligned vector moves to stack slots, for the stack-alignment test of the
// Windows builds. GCC writes a vector spill as an aligned move to a slot of
// its frame: safe only when the frame is as aligned as GCC assumes. The
// 32-bit build assumes 4 bytes, as MSVC-built hosts give, so that GCC
// realigns the frames that hold such slots; the 64-bit build, whose stack
// is aligned to 16 bytes only, has its aligned moves assembled as unaligned
// ones, for the 32-byte spills GCC cannot align there. Debian's mingw-w64
// GCC writes its own spills as unaligned moves, so the module's code has no
// aligned stack access to show either setting missing; these kernels make
// the aligned moves themselves, so that a build without either setting
// crashes under the shifted stacks of testbuf.shifted instead of passing.
#pragma once

#include <cstdint>

namespace kest::test {

// Lanes made from `seed`, handed to `touch` (a call the compiler cannot
// see into, so they live in memory across it), then read back with one
// aligned vector move and folded into a checksum.
using TouchLanes = void (*)(std::uint32_t* lanes, int count);

// An aligned 16-byte move from a 16-byte aligned local: the frame must be
// realigned when the host's stack is aligned to 4 bytes only.
std::uint32_t AlignedSlotSse41(TouchLanes touch, std::uint32_t seed);
// The same in a function that a target attribute makes SSE4.1 code.
std::uint32_t AlignedSlotSse41Attribute(TouchLanes touch, std::uint32_t seed);

#if defined(_WIN64)
// An aligned 32-byte move, as GCC spills an AVX register, to a slot that
// the stack aligns to 16 bytes only: it must be assembled as an unaligned
// move.
std::uint32_t AlignedSlotAvx2(TouchLanes touch, std::uint32_t seed);
#endif

// A 64-byte move, as GCC spills a ZMM register: on 32 bits from a slot
// aligned to 64 (the frame realigned), on 64 bits from one the stack aligns
// to 16 only (assembled as an unaligned move).
std::uint32_t AlignedSlotAvx512(TouchLanes touch, std::uint32_t seed);

}  // namespace kest::test
