#include "pixel/kernel_set.h"

#include <iterator>

#include "pixel/emboss_kernels.h"
#include "pixel/reduce_kernels.h"
#include "pixel/reduce_vector.h"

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
