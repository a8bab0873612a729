// The AVX-512 primitives of the reduction loops, for files compiled with the
// flags of CpuLevel::kAvx512 only (AVX-512 F, BW, DQ and VL). A file built
// for a lower level must never include this. Internal to each including file
// (anonymous namespace), so the linker cannot merge a copy built for
// AVX-512 with one built for another instruction set.
#pragma once

#if !defined(__AVX512F__) || !defined(__AVX512BW__) || !defined(__AVX512DQ__) || !defined(__AVX512VL__)
#error "pixel/x86/avx512_primitives.h is for files compiled with AVX-512 F, BW, DQ and VL"
#endif

#include <immintrin.h>

#include <cstdint>

namespace kest {
// Internal to each including file; `inline` only keeps unused ones quiet.
namespace {

// GCC 12's intrinsics for shifts, abs, min, max and andnot start from an
// undefined vector and trip its uninitialized warnings once inlined; the
// same instructions come from its vector extensions without that.
using Signed16x32 = int16_t __attribute__((vector_size(64)));
using Unsigned16x32 = uint16_t __attribute__((vector_size(64)));
using Unsigned32x16 = uint32_t __attribute__((vector_size(64)));

// 32 lanes of 16 bits in one vector.
struct Lanes16Avx512 {
  using Vec = __m512i;
  static constexpr int kLanes = 32;
  static Vec Splat(int v) { return _mm512_set1_epi16(static_cast<int16_t>(v)); }
  static Vec Add(Vec a, Vec b) { return _mm512_add_epi16(a, b); }
  static Vec Sub(Vec a, Vec b) { return _mm512_sub_epi16(a, b); }
  static Vec Abs(Vec a) {
    const Signed16x32 x = reinterpret_cast<Signed16x32>(a);
    return reinterpret_cast<Vec>(x < 0 ? -x : x);
  }
  static Vec MinUnsigned(Vec a, Vec b) {
    const Unsigned16x32 x = reinterpret_cast<Unsigned16x32>(a);
    const Unsigned16x32 y = reinterpret_cast<Unsigned16x32>(b);
    return reinterpret_cast<Vec>(x < y ? x : y);
  }
  template <int n>
  static Vec ShiftLeft(Vec a) {
    return reinterpret_cast<Vec>(reinterpret_cast<Unsigned16x32>(a) << n);
  }
};

// 16 lanes of 32 bits in one vector: 16 pixels.
struct Lanes32Avx512 {
  using Vec = __m512i;
  static Vec And(Vec a, Vec b) { return _mm512_and_si512(a, b); }
  // ~a & b.
  static Vec AndNot(Vec a, Vec b) {
    return reinterpret_cast<Vec>(~reinterpret_cast<Unsigned32x16>(a) & reinterpret_cast<Unsigned32x16>(b));
  }
  template <int n>
  static Vec ShiftRight(Vec a) {
    return reinterpret_cast<Vec>(reinterpret_cast<Unsigned32x16>(a) >> n);
  }
};

}  // namespace
}  // namespace kest
