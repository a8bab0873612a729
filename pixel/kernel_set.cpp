#include "pixel/kernel_set.h"

#include <iterator>

#include "pixel/emboss_reference.h"
#if defined(KEST_X86_KERNELS)
#include "pixel/x86/x86_kernels.h"
#endif

// Code for an x86 processor always carries the vector sets: a build that
// lost them (a cross build whose toolchain named no processor, say) would
// pass every test with the plain loops alone and ship them.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(KEST_X86_KERNELS)
#error "x86 target without its SSE4.1 and AVX2 kernels: set CMAKE_SYSTEM_PROCESSOR (see cmake/toolchains/)"
#endif

namespace kest {
namespace {

// The scalar set has no loops of its own but the emboss: the dispatch runs
// the reference loops for it.
constexpr KernelSet kKernelSets[] = {
    {"scalar", CpuLevel::kBaseline, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, EmbossTint},
#if defined(KEST_X86_KERNELS)
    // No pruning step and no choice table; in the carry mode tiny palettes
    // run the plain loop, faster there than chains of this width. Its
    // answer blocks are looked up by the plain loop in the nearest mode.
    {"sse4.1", CpuLevel::kSse41, NearestAcrossSse41, nullptr, NearestGridSse41, nullptr, nullptr,
     CarrySegmentsSse41, CarryChainSse41, FillAnswersSse41, SmallCellWinnersSse41, PackSmallCellSse41,
     nullptr, AnswerCarryRunSse41, EmbossTintSse41},
    {"avx2", CpuLevel::kAvx2, NearestAcrossAvx2, NearestAcrossPrunedAvx2, NearestGridAvx2, CarryChoicesAvx2,
     CarryLanesAvx2, CarrySegmentsAvx2, CarryChainAvx2, FillAnswersAvx2, SmallCellWinnersAvx2,
     PackSmallCellAvx2, AnswerNearestRunBmi2, AnswerCarryRunAvx2, EmbossTintAvx2},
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
