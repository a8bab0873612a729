// The pixel loops as one set per instruction set, and the choice among them.
// The scalar reference is always there and always first; a faster set must
// produce the same bytes as it on every input.
#pragma once

#include <cstddef>

#include "kest/color.h"
#include "kest/pixel.h"

namespace kest {

// What the running CPU offers, in increasing order; each level includes the
// ones below it.
enum class CpuLevel { kBaseline = 0, kSse41 = 1, kAvx2 = 2 };

struct KernelSet {
  const char* name;
  CpuLevel needs;
  void (*reduce_nearest)(PaletteView palette, PixelImage image);
  void (*reduce_carry)(PaletteView palette, PixelImage image);
  // Called only with buffers that are separate or the same; the caller
  // keeps other overlaps on the reference loop, whose pixel order decides.
  void (*emboss_tint)(ColorNumber first, ColorNumber second, Pixel* image, const Pixel* map, int32_t count);
};

struct KernelSets {
  const KernelSet* begin;
  const KernelSet* end;
};

// Every set compiled into this binary, the scalar reference first and the
// rest in increasing order of what they need.
KernelSets AllKernelSets();

// Asks the CPU (cpuid and xgetbv on x86-64; baseline elsewhere). Cheap next
// to a frame, and it keeps the module free of state that a load would set.
CpuLevel DetectCpuLevel();

// The last set in AllKernelSets() that `level` can run.
const KernelSet& ChooseKernelSet(CpuLevel level);

// The level a Lua call runs at: what the CPU offers. Test-only builds of the
// module define KEST_TEST_CPU_CAP to hold it at or below a level, so that
// the lower sets run through Lua on any machine; the shipped module has no
// such setting.
inline CpuLevel CallCpuLevel() {
  const CpuLevel level = DetectCpuLevel();
#if defined(KEST_TEST_CPU_CAP)
  constexpr auto kCap = static_cast<CpuLevel>(KEST_TEST_CPU_CAP);
  return level < kCap ? level : kCap;
#else
  return level;
#endif
}

}  // namespace kest
