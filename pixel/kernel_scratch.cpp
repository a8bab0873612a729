/*
 * Sends scratch allocation and release through two replaceable function pointers, each falling
 * back to malloc or free while null.
 */
#include "pixel/kernel_scratch.h"

#include <cstdlib>

namespace kest {
namespace {

ScratchAllocate allocate_hook = nullptr;
ScratchRelease release_hook = nullptr;

}  // namespace

void* AllocateKernelScratch(std::size_t bytes) noexcept {
  return allocate_hook != nullptr ? allocate_hook(bytes) : std::malloc(bytes);
}

void FreeKernelScratch(void* block) noexcept {
  if (release_hook != nullptr) {
    release_hook(block);
  } else {
    std::free(block);
  }
}

// Swap with no block outstanding: FreeKernelScratch uses the release set at that moment, not at
// allocation.
void SetKernelScratchForTesting(ScratchAllocate allocate, ScratchRelease release) noexcept {
  allocate_hook = allocate;
  release_hook = release;
}

}  // namespace kest
