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

// Each set names the loops it has; a loop it lacks stays null, and the
// dispatch then takes the next row of its table. The scalar set has no loops
// of its own but the emboss: the dispatch runs the reference loops for it.
constexpr KernelSet ScalarSet() {
  KernelSet set{};
  set.name = "scalar";
  set.needs = CpuLevel::kBaseline;
  set.emboss_tint = EmbossTint;
  return set;
}

#if defined(KEST_X86_KERNELS)
// No choice table and no chains in lanes; in the carry mode
// tiny palettes run the plain loop, faster there than chains of this width.
// Its answer blocks are looked up by the plain loop in the nearest mode.
constexpr KernelSet Sse41Set() {
  KernelSet set{};
  set.name = "sse4.1";
  set.needs = CpuLevel::kSse41;
  set.nearest_across = NearestAcrossSse41;
  set.nearest_grid = NearestGridSse41;
  set.carry_segments = CarrySegmentsSse41;
  set.answer_fill = FillAnswersSse41;
  set.answer_fill_bytes = FillAnswerBytesSse41;
  set.answer_prune = PruneColumnsSse41;
  set.answer_winners = SmallCellWinnersSse41;
  set.answer_pack = PackSmallCellSse41;
  set.answer_carry_run = AnswerCarryRunSse41;
  set.emboss_tint = EmbossTintSse41;
  return set;
}

constexpr KernelSet Avx2Set() {
  KernelSet set{};
  set.name = "avx2";
  set.needs = CpuLevel::kAvx2;
  set.nearest_across = NearestAcrossAvx2;
  set.nearest_grid = NearestGridAvx2;
  set.carry_choices = CarryChoicesAvx2;
  set.carry_lanes = CarryLanesAvx2;
  set.carry_segments = CarrySegmentsAvx2;
  set.answer_fill = FillAnswersAvx2;
  set.answer_fill_bytes = FillAnswerBytesAvx2;
  set.answer_prune = PruneColumnsAvx2;
  set.answer_winners = SmallCellWinnersAvx2;
  set.answer_pack = PackSmallCellAvx2;
  set.answer_nearest_run = AnswerNearestRunBmi2;
  set.answer_carry_run = AnswerCarryRunAvx2;
  set.emboss_tint = EmbossTintAvx2;
  return set;
}

// The AVX2 set with AVX-512 loops where they were measured faster on whole
// calls (512-bit vectors can lower the clock of the whole core); every other
// field is the AVX2 set's.
constexpr KernelSet Avx512Set() {
  KernelSet set = Avx2Set();
  set.name = "avx512";
  set.needs = CpuLevel::kAvx512;
  set.nearest_across = NearestAcrossAvx512;
  set.carry_choices = CarryChoicesAvx512;
  set.answer_fill = FillAnswersAvx512;
  set.answer_fill_bytes = FillAnswerBytesAvx512;
  set.answer_pack = PackSmallCellAvx512;
  set.answer_carry_run = AnswerCarryRunAvx512;
  set.carry_lanes = CarryLanesAvx512;
  set.emboss_tint = EmbossTintAvx512;
  return set;
}
#endif

constexpr KernelSet kKernelSets[] = {
    ScalarSet(),
#if defined(KEST_X86_KERNELS)
    Sse41Set(),
    Avx2Set(),
    Avx512Set(),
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
