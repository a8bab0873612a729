// The test-only capped builds for Windows export this: the aligned-slot
// kernels of aligned_slot.h, compiled with the module's vector flags and its
// Windows stack settings, for testbuf.aligned_slot to run on a shifted stack.
#include <cstdint>
#include <string_view>

#include "binding/export.h"
#include "pixel/kernel_set.h"
#include "tests/support/aligned_slot.h"

namespace {

// Through a volatile pointer: the kernels cannot see what it does to their
// lanes, so they keep them in their stack slots across the call.
void AddIndex(std::uint32_t* lanes, int count) {
  for (int i = 0; i < count; ++i) lanes[i] += static_cast<std::uint32_t>(i);
}
void (*volatile touch_lanes)(std::uint32_t*, int) = AddIndex;

}  // namespace

// Runs the kernel named `kernel` on `seed` into *checksum: "sse4.1 file",
// "avx2 file" (64-bit only) and "avx512 file", built with those sets' file flags as the
// module's vector files are, and "sse4.1 attribute". 0 when this build has
// no such kernel or the CPU lacks its set, 1 when it ran.
KEST_EXPORT int kest_test_aligned_slot(const char* kernel, std::uint32_t seed, std::uint32_t* checksum) {
  const kest::CpuLevel cpu = kest::DetectCpuLevel();
  const std::string_view name(kernel);
  if (cpu >= kest::CpuLevel::kSse41 && name == "sse4.1 file") {
    *checksum = kest::test::AlignedSlotSse41(touch_lanes, seed);
    return 1;
  }
  if (cpu >= kest::CpuLevel::kSse41 && name == "sse4.1 attribute") {
    *checksum = kest::test::AlignedSlotSse41Attribute(touch_lanes, seed);
    return 1;
  }
#if defined(_WIN64)
  if (cpu >= kest::CpuLevel::kAvx2 && name == "avx2 file") {
    *checksum = kest::test::AlignedSlotAvx2(touch_lanes, seed);
    return 1;
  }
#endif
  if (cpu >= kest::CpuLevel::kAvx512 && name == "avx512 file") {
    *checksum = kest::test::AlignedSlotAvx512(touch_lanes, seed);
    return 1;
  }
  return 0;
}
