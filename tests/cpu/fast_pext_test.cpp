// Whether pext counts as fast decides which lookup the answer blocks use:
// taken as slow where it is fast, every byte stays right and only the speed
// falls, which no other test can see. So the detection is held to an
// expectation worked out elsewhere, from the kernel's view of the CPU: BMI2
// present, and not AMD (or Hygon) before family 0x19, where pext is
// microcoded. ./dev test reads vendor, family and flags from /proc/cpuinfo
// and exports the answer as KEST_EXPECT_FAST_PEXT=1 or 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pixel/kernel_set.h"

namespace kest {
namespace {

TEST(DetectFastPext, AgreesWithTheVendorFamilyAndBmi2OfTheCpu) {
  const char* expected = std::getenv("KEST_EXPECT_FAST_PEXT");
  if (expected == nullptr) GTEST_SKIP() << "KEST_EXPECT_FAST_PEXT is not set (./dev test sets it)";
  ASSERT_TRUE(std::string(expected) == "1" || std::string(expected) == "0")
      << "KEST_EXPECT_FAST_PEXT=" << expected << ": 1 or 0";
  EXPECT_EQ(DetectFastPext(), std::string(expected) == "1")
      << "/proc/cpuinfo says pext is " << (std::string(expected) == "1" ? "fast" : "slow or absent");
}

}  // namespace
}  // namespace kest
