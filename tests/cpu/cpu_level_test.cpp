// The level a CPU is given decides which kernel set every call runs. Set too
// high, a call dies on an instruction the CPU or its OS does not run; too
// low, every byte stays right and only the speed falls. So the rule is held
// to a table of cpuid and xgetbv words, the cases no one machine shows among
// them, and the detection on this machine to what the kernel says of its
// CPU: ./dev test reads the flags of /proc/cpuinfo and exports the level
// they give as KEST_REQUIRE_CPU (the kernel lists no AVX or AVX-512 flag
// whose registers it does not save).
#include <gtest/gtest.h>

#include <cstdlib>

#include "pixel/kernel_set.h"
#include "tests/kernels/cpu_requirement.h"

namespace kest {
namespace {

constexpr uint32_t kSse41 = 1u << 19;
constexpr uint32_t kOsxsave = 1u << 27;
constexpr uint32_t kAvx = 1u << 28;
constexpr uint32_t kAvxWords = kSse41 | kOsxsave | kAvx;
constexpr uint32_t kAvx2 = 1u << 5;
constexpr uint32_t kF = 1u << 16;
constexpr uint32_t kDq = 1u << 17;
constexpr uint32_t kBw = 1u << 30;
constexpr uint32_t kVl = 1u << 31;
constexpr uint32_t kAvx512 = kAvx2 | kF | kDq | kBw | kVl;
constexpr uint32_t kSavesAvx = 0x7u;      // x87, SSE, AVX
constexpr uint32_t kSavesAvx512 = 0xE7u;  // and opmask, ZMM0-15's upper halves, ZMM16-31

struct LevelCase {
  const char* what;
  CpuidWords words;
  CpuLevel level;
};

TEST(CpuLevelOf, EachLevelNeedsItsInstructionsAndTheOsSavingTheirRegisters) {
  const LevelCase cases[] = {
      {"nothing", {0, 0, 0}, CpuLevel::kBaseline},
      {"AVX-512 words without SSE4.1", {kOsxsave | kAvx, kAvx512, kSavesAvx512}, CpuLevel::kBaseline},
      {"SSE4.1 alone", {kSse41, 0, 0}, CpuLevel::kSse41},
      {"AVX2 without AVX", {kSse41 | kOsxsave, kAvx2, kSavesAvx}, CpuLevel::kSse41},
      {"AVX2 without OSXSAVE", {kSse41 | kAvx, kAvx2, kSavesAvx}, CpuLevel::kSse41},
      {"AVX2, the OS saving SSE only", {kAvxWords, kAvx2, 0x3u}, CpuLevel::kSse41},
      {"AVX without AVX2", {kAvxWords, 0, kSavesAvx}, CpuLevel::kSse41},
      {"AVX2", {kAvxWords, kAvx2, kSavesAvx}, CpuLevel::kAvx2},
      {"AVX-512, the OS saving AVX only", {kAvxWords, kAvx512, kSavesAvx}, CpuLevel::kAvx2},
      {"AVX-512 without the opmask state", {kAvxWords, kAvx512, kSavesAvx512 & ~0x20u}, CpuLevel::kAvx2},
      {"AVX-512 without ZMM0-15's upper halves",
       {kAvxWords, kAvx512, kSavesAvx512 & ~0x40u},
       CpuLevel::kAvx2},
      {"AVX-512 without ZMM16-31", {kAvxWords, kAvx512, kSavesAvx512 & ~0x80u}, CpuLevel::kAvx2},
      {"AVX-512 without F", {kAvxWords, kAvx512 & ~kF, kSavesAvx512}, CpuLevel::kAvx2},
      {"AVX-512 without DQ", {kAvxWords, kAvx512 & ~kDq, kSavesAvx512}, CpuLevel::kAvx2},
      {"AVX-512 without BW (Xeon Phi)", {kAvxWords, kAvx512 & ~kBw, kSavesAvx512}, CpuLevel::kAvx2},
      {"AVX-512 without VL", {kAvxWords, kAvx512 & ~kVl, kSavesAvx512}, CpuLevel::kAvx2},
      {"AVX-512 without AVX2", {kAvxWords, kAvx512 & ~kAvx2, kSavesAvx512}, CpuLevel::kSse41},
      {"AVX-512 F, BW, DQ, VL", {kAvxWords, kAvx512, kSavesAvx512}, CpuLevel::kAvx512},
      {"and more besides", {kAvxWords | 0x1u, kAvx512 | 1u << 9, 0xFFFFFFFFu}, CpuLevel::kAvx512},
  };
  for (const LevelCase& c : cases) {
    EXPECT_EQ(static_cast<int>(CpuLevelOf(c.words)), static_cast<int>(c.level)) << c.what;
  }
}

TEST(DetectCpuLevel, AgreesWithTheFlagsTheKernelGivesTheCpu) {
  if (std::getenv("KEST_REQUIRE_CPU") == nullptr) {
    GTEST_SKIP() << "KEST_REQUIRE_CPU is not set (./dev test sets it)";
  }
  EXPECT_EQ(static_cast<int>(DetectCpuLevel()), static_cast<int>(testing::RequiredCpuLevel()))
      << "KEST_REQUIRE_CPU=" << std::getenv("KEST_REQUIRE_CPU");
}

}  // namespace
}  // namespace kest
