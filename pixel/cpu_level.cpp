#include "pixel/kernel_set.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace kest {

namespace {

// The bits CpuLevelOf reads, as the processor manuals number them.
constexpr uint32_t kLeaf1Sse41 = 1u << 19;
constexpr uint32_t kLeaf1Osxsave = 1u << 27;
constexpr uint32_t kLeaf1Avx = 1u << 28;
constexpr uint32_t kLeaf7Avx2 = 1u << 5;
constexpr uint32_t kLeaf7Avx512F = 1u << 16;
constexpr uint32_t kLeaf7Avx512Dq = 1u << 17;
constexpr uint32_t kLeaf7Avx512Bw = 1u << 30;
constexpr uint32_t kLeaf7Avx512Vl = 1u << 31;
constexpr uint32_t kLeaf7Avx512 = kLeaf7Avx512F | kLeaf7Avx512Dq | kLeaf7Avx512Bw | kLeaf7Avx512Vl;
// XCR0: SSE (bit 1) and AVX (bit 2) state; AVX-512's opmask (5), the upper
// halves of ZMM0-15 (6) and ZMM16-31 (7). Without them the OS would lose
// those registers at a context switch.
constexpr uint32_t kXcr0Avx = 0x6u;
constexpr uint32_t kXcr0Avx512 = 0xE0u;

#if defined(__x86_64__) || defined(__i386__)

uint32_t ReadXcr0() {
  unsigned eax = 0;
  unsigned edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return eax;
}

CpuLevel AskCpu() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return CpuLevel::kBaseline;
  CpuidWords words;
  words.leaf1_ecx = ecx;
  // xgetbv is an invalid instruction unless the OS has enabled it.
  if ((ecx & kLeaf1Osxsave) != 0) words.xcr0 = ReadXcr0();
  if (__get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    words.leaf7_ebx = ebx;
  }
  return CpuLevelOf(words);
}

bool AskFastPext() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  if ((ebx & bit_BMI2) == 0) return false;
  __cpuid(0, eax, ebx, ecx, edx);
  // "AuthenticAMD" and "HygonGenuine" (Zen 1): ebx holds the first four letters.
  const bool amd = ebx == 0x68747541u || ebx == 0x6F677948u;
  if (!amd) return true;
  __cpuid(1, eax, ebx, ecx, edx);
  const unsigned base = eax >> 8 & 0xFu;
  const unsigned family = base == 0xFu ? base + (eax >> 20 & 0xFFu) : base;
  return family >= 0x19u;
}

#else

CpuLevel AskCpu() { return CpuLevel::kBaseline; }
bool AskFastPext() { return false; }

#endif

}  // namespace

CpuLevel CpuLevelOf(const CpuidWords& words) {
  if ((words.leaf1_ecx & kLeaf1Sse41) == 0) return CpuLevel::kBaseline;
  const bool os_saves_avx = (words.leaf1_ecx & kLeaf1Osxsave) != 0 && (words.xcr0 & kXcr0Avx) == kXcr0Avx;
  if ((words.leaf1_ecx & kLeaf1Avx) == 0 || !os_saves_avx) return CpuLevel::kSse41;
  if ((words.leaf7_ebx & kLeaf7Avx2) == 0) return CpuLevel::kSse41;
  const bool os_saves_avx512 = (words.xcr0 & kXcr0Avx512) == kXcr0Avx512;
  if ((words.leaf7_ebx & kLeaf7Avx512) != kLeaf7Avx512 || !os_saves_avx512) return CpuLevel::kAvx2;
  return CpuLevel::kAvx512;
}

// Constant once known: initialised on the first call, thread-safely by the
// language, and never changed.
CpuLevel DetectCpuLevel() {
  static const CpuLevel level = AskCpu();
  return level;
}

bool DetectFastPext() {
  static const bool fast = AskFastPext();
  return fast;
}

}  // namespace kest
