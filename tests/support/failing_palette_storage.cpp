// Palette storage for the fault-injection build of the module: the n-th
// allocation after kest_fail_palette_allocation(n) fails, and the number of
// blocks still held is counted, so a test can see both the allocation
// message and that nothing stays behind. The allocations asked for are
// counted too, failed ones included, so a test can learn how many a suite
// of calls makes and then fail each of them in turn.
#include <cstdlib>

#include "binding/palette_storage.h"

namespace {
long allocations_until_failure = 0;  // 0: never fail
long blocks_held = 0;
long allocations_made = 0;
}  // namespace

extern "C" __attribute__((visibility("default"))) void kest_fail_palette_allocation(long nth) {
  allocations_until_failure = nth;
}

extern "C" __attribute__((visibility("default"))) long kest_palette_blocks_held() { return blocks_held; }

extern "C" __attribute__((visibility("default"))) long kest_palette_allocations_made() {
  return allocations_made;
}

namespace kest {

void* AllocatePaletteStorage(std::size_t bytes) {
  ++allocations_made;
  if (allocations_until_failure > 0 && --allocations_until_failure == 0) return nullptr;
  void* block = std::malloc(bytes);
  if (block != nullptr) ++blocks_held;
  return block;
}

void ReleasePaletteStorage(void* block) {
  if (block != nullptr) --blocks_held;
  std::free(block);
}

}  // namespace kest
