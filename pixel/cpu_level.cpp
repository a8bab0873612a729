#include "pixel/kernel_set.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace kest {

namespace {

#if defined(__x86_64__) || defined(__i386__)

// XCR0: the OS saves the SSE (bit 1) and AVX (bit 2) register state.
bool OsSavesAvxState() {
  unsigned eax = 0;
  unsigned edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (eax & 0x6u) == 0x6u;
}

CpuLevel AskCpu() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return CpuLevel::kBaseline;
  const bool sse41 = (ecx & bit_SSE4_1) != 0;
  const bool avx = (ecx & bit_AVX) != 0 && (ecx & bit_OSXSAVE) != 0 && OsSavesAvxState();
  if (!sse41) return CpuLevel::kBaseline;
  if (!avx || __get_cpuid_max(0, nullptr) < 7) return CpuLevel::kSse41;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return (ebx & bit_AVX2) != 0 ? CpuLevel::kAvx2 : CpuLevel::kSse41;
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
