// The pixel loops as one set per instruction set. The scalar reference is
// always there and always first; a faster set must produce the same bytes
// as it on every input. Which loop of a set runs for a call is decided in
// one place, pixel/dispatch.cpp; a set leaves a loop null where it has none.
#pragma once

#include <cstdint>

#include "kest/color.h"
#include "kest/pixel.h"
#include "pixel/answer_blocks.h"
#include "pixel/candidate_grid.h"

namespace kest {

// What the running CPU offers, in increasing order; each level includes the
// ones below it. kAvx512 is AVX-512 F, BW, DQ and VL (the 512-bit vectors,
// their byte and word lanes, the dword and qword extras, and masked 128- and
// 256-bit forms), with the OS saving the opmask and ZMM registers; nothing
// beyond those four subsets.
enum class CpuLevel { kBaseline = 0, kSse41 = 1, kAvx2 = 2, kAvx512 = 3 };

struct KernelSet {
  const char* name = nullptr;
  CpuLevel needs = CpuLevel::kBaseline;
  // Nearest mode. Up to kAcrossPixelsMax entries: a vector of pixels a
  // step, every entry tried. Beyond: the candidate grid, remembering the
  // colours searched in `remembered` (kRememberSlots slots) when one is
  // given.
  void (*nearest_across)(PaletteView palette, Pixel* pixels, int32_t count) = nullptr;
  void (*nearest_grid)(CandidateGrid* grid, uint64_t* remembered, Pixel* pixels, int32_t count) = nullptr;
  // Carry mode. Up to kChoiceTableMax entries: a table of choices per
  // neighbour choice. Up to kAcrossPixelsMax: chains side by side in lanes.
  // Beyond, or without those: chains side by side over segments, searching
  // the grid's cells or its whole list, with `saved` (kSavedPixels) for the
  // window.
  void (*carry_choices)(PaletteView palette, Pixel* pixels, int32_t count) = nullptr;
  void (*carry_lanes)(PaletteView palette, const CandidateList& whole, uint32_t* saved, Pixel* pixels,
                      int32_t count) = nullptr;
  void (*carry_segments)(CandidateGrid* grid, uint32_t* saved, Pixel* pixels, int32_t count) = nullptr;
  // Both modes, where the dispatch's table gives them a call: the fill of the answer blocks
  // (pixel/answer_blocks.h), whose pixel loops are plain code shared by every set. Null in the scalar set,
  // which stays the reference loops alone.
  AnswerFill answer_fill = nullptr;
  // The same into a byte block, for the nearest mode's small cells.
  AnswerFillBytes answer_fill_bytes = nullptr;
  // A small cell's winners and the packing of its block; the candidate
  // lists' pruning.
  AnswerWinners answer_winners = nullptr;
  AnswerPack answer_pack = nullptr;
  AnswerPrune answer_prune = nullptr;
  // The nearest mode's lookups in those blocks with pext, run only where
  // DetectFastPext() says so; null where the set has none (the plain loop
  // looks up alone, by shifts and tables).
  AnswerNearestRun answer_nearest_run = nullptr;
  // The carry mode's chains through those blocks in the lanes of vectors.
  AnswerCarryRun answer_carry_run = nullptr;
  // The emboss tint, for buffers that are separate or the same (the
  // dispatch keeps other overlaps on the reference, whose order decides).
  void (*emboss_tint)(ColorNumber first, ColorNumber second, Pixel* image, const Pixel* map,
                      int32_t count) = nullptr;
};

struct KernelSets {
  const KernelSet* begin;
  const KernelSet* end;
};

// Every set compiled into this binary, the scalar reference first and the
// rest in increasing order of what they need.
KernelSets AllKernelSets();

// What this CPU offers (cpuid and xgetbv on x86; baseline elsewhere), asked
// once: cpuid traps to the hypervisor on a virtual machine, microseconds a
// call.
CpuLevel DetectCpuLevel();

// The words of cpuid and xgetbv the level is read from, so that the rule can
// be held to cases no one machine shows (a CPU with AVX-512 under an OS that
// does not save its registers, say).
struct CpuidWords {
  uint32_t leaf1_ecx = 0;  // SSE4.1, OSXSAVE, AVX
  uint32_t leaf7_ebx = 0;  // AVX2, AVX-512 F/DQ/BW/VL; 0 when leaf 7 is missing
  uint32_t xcr0 = 0;       // the register state the OS saves; 0 without OSXSAVE
};
CpuLevel CpuLevelOf(const CpuidWords& words);

// Whether this CPU has BMI2 with a pext of a few cycles: not before
// Haswell, nor on AMD before Zen 3 (family 19h), where it is microcoded and
// takes tens of cycles or more. Asked once, like the level.
bool DetectFastPext();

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
