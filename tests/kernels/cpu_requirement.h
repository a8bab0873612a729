// Tests of a kernel set this CPU cannot run skip themselves, unless the
// environment says the CPU must run it: KEST_REQUIRE_CPU=sse4.1, avx2 or
// avx512
// (./dev test sets it from /proc/cpuinfo) turns those skips into failures,
// so that a detection gone wrong cannot leave a green run that tested only
// the plain loops.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pixel/kernel_set.h"

namespace kest::testing {

// The level KEST_REQUIRE_CPU names, or baseline when it names none.
inline CpuLevel RequiredCpuLevel() {
  const char* required = std::getenv("KEST_REQUIRE_CPU");
  if (required == nullptr) return CpuLevel::kBaseline;
  if (std::strcmp(required, "avx512") == 0) return CpuLevel::kAvx512;
  if (std::strcmp(required, "avx2") == 0) return CpuLevel::kAvx2;
  if (std::strcmp(required, "sse4.1") == 0) return CpuLevel::kSse41;
  return CpuLevel::kBaseline;
}

// For a test that runs every set in a loop: whether this CPU runs `set`. A
// set left out says so on stderr, once a set, and fails the test where the
// CPU is required to run it, as KEST_SKIP_UNLESS_CPU_RUNS does.
inline bool CpuRuns(const KernelSet& set) {
  if (set.needs <= DetectCpuLevel()) return true;
  if (set.needs <= RequiredCpuLevel()) {
    ADD_FAILURE() << set.name << " is required (KEST_REQUIRE_CPU) but detected as beyond this CPU";
  } else {
    static std::string told;
    if (told.find(std::string(" ") + set.name + " ") == std::string::npos) {
      told += std::string(" ") + set.name + " ";
      std::fprintf(stderr, "[ left out ] %s is beyond this CPU\n", set.name);
    }
  }
  return false;
}

}  // namespace kest::testing

// In a test body or SetUp: skips, or fails where the CPU is required to run
// `set`, when DetectCpuLevel() says this CPU cannot run it.
#define KEST_SKIP_UNLESS_CPU_RUNS(set)                                                             \
  do {                                                                                             \
    if ((set).needs > ::kest::DetectCpuLevel()) {                                                  \
      if ((set).needs <= ::kest::testing::RequiredCpuLevel()) {                                    \
        FAIL() << (set).name << " is required (KEST_REQUIRE_CPU) but detected as beyond this CPU"; \
      }                                                                                            \
      GTEST_SKIP() << (set).name << " is beyond this CPU";                                         \
    }                                                                                              \
  } while (false)
