// Test names for suites run once per kernel set: the set's name, with the
// dots gtest does not allow in a name ("sse4.1") as underscores.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pixel/kernel_set.h"

namespace kest::testing {

inline std::string KernelSetTestName(const ::testing::TestParamInfo<const KernelSet*>& param) {
  std::string name = param.param->name;
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

}  // namespace kest::testing
