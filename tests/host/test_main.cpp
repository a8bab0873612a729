// kest_host_tests HOST SCRATCH_FOLDER: the suite against one kest-host build.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/host/host_process.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s [gtest options] HOST SCRATCH_FOLDER\n", argv[0]);
    return 2;
  }
  kest::host_test::SetUp(argv[1], argv[2]);
  return RUN_ALL_TESTS();
}
