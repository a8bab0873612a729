#include "pixel/kernel_set.h"

#include <iterator>

#include "pixel/emboss_kernels.h"
#include "pixel/reduce_kernels.h"
#include "pixel/reduce_vector.h"

// Code for an x86 processor always carries the vector sets: a build that
// lost them (a cross build whose toolchain named no processor, say) would
// pass every test with the plain loops alone and ship them.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(KEST_X86_KERNELS)
#error "x86 target without its SSE4.1 and AVX2 kernels: set CMAKE_SYSTEM_PROCESSOR (see cmake/toolchains/)"
#endif

namespace kest {
namespace {

constexpr KernelSet kKernelSets[] = {
    {"scalar", CpuLevel::kBaseline, ReduceNearest, ReduceCarry, EmbossTint},
#if defined(KEST_X86_KERNELS)
    {"sse4.1", CpuLevel::kSse41, ReduceNearestSse41, ReduceCarrySse41, EmbossTintSse41},
    {"avx2", CpuLevel::kAvx2, ReduceNearestAvx2, ReduceCarryAvx2, EmbossTintAvx2},
#endif
};

}  // namespace

KernelSets AllKernelSets() { return {std::begin(kKernelSets), std::end(kKernelSets)}; }

const KernelSet& ChooseKernelSet(CpuLevel level) {
  const KernelSet* chosen = &kKernelSets[0];
  for (const KernelSet& set : kKernelSets) {
    if (set.needs <= level) chosen = &set;
  }
  return *chosen;
}

}  // namespace kest
