// The test-only capped builds of the module export this, so that a test can
// see which kernel set their calls run: the capped level (as ReduceColor and
// ColorEmboss choose) or the uncapped one (what the CPU offers).
#include "binding/export.h"
#include "pixel/kernel_set.h"

KEST_EXPORT const char* kest_test_kernel_set(int capped) {
  return kest::ChooseKernelSet(capped != 0 ? kest::CallCpuLevel() : kest::DetectCpuLevel()).name;
}
