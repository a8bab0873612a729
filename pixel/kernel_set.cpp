#include "pixel/kernel_set.h"

#include <iterator>

#include "pixel/emboss_kernels.h"
#include "pixel/reduce_kernels.h"

namespace kest {
namespace {

constexpr KernelSet kKernelSets[] = {
    {"scalar", CpuLevel::kBaseline, ReduceNearest, ReduceCarry, EmbossTint},
#if defined(KEST_X86_KERNELS)
    {"sse4.1", CpuLevel::kSse41, ReduceNearest, ReduceCarry, EmbossTintSse41},
    {"avx2", CpuLevel::kAvx2, ReduceNearest, ReduceCarry, EmbossTintAvx2},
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
