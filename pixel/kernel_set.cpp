#include "pixel/kernel_set.h"

#include <iterator>

#include "pixel/emboss_kernels.h"
#include "pixel/reduce_kernels.h"

namespace kest {
namespace {

constexpr KernelSet kKernelSets[] = {
    {"scalar", CpuLevel::kBaseline, ReduceNearest, ReduceCarry, EmbossTint},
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
