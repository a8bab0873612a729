#include "bench/scratch_meter.h"

#include <cstdlib>
#include <unordered_map>

#include "pixel/kernel_scratch.h"

namespace kest::bench {
namespace {

// The release is told the block alone, so each block's size is kept here.
std::unordered_map<void*, std::size_t>* sizes = nullptr;
std::size_t alive = 0;
std::size_t peak = 0;

void* CountingAllocate(std::size_t bytes) {
  void* block = std::malloc(bytes);
  if (block == nullptr) return nullptr;
  (*sizes)[block] = bytes;
  alive += bytes;
  if (alive > peak) peak = alive;
  return block;
}

void CountingRelease(void* block) {
  if (block == nullptr) return;
  const auto found = sizes->find(block);
  if (found != sizes->end()) {
    alive -= found->second;
    sizes->erase(found);
  }
  std::free(block);
}

}  // namespace

ScratchUse MeasureScratch(const std::function<void()>& call) {
  std::unordered_map<void*, std::size_t> blocks;
  sizes = &blocks;
  alive = 0;
  peak = 0;
  SetKernelScratchForTesting(CountingAllocate, CountingRelease);
  call();
  SetKernelScratchForTesting(nullptr, nullptr);
  sizes = nullptr;
  // A block left alive is the caller's leak to see, not to free here.
  return {peak, alive};
}

}  // namespace kest::bench
