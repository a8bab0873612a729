// The one allocator of the pixel loops' scratch memory: every block a
// kernel call takes (the holders of pixel/scratch.h, the candidate grid, the
// answer blocks) comes from here and goes back here before the call
// returns. The module only ever uses malloc and free; the kernel tests,
// which link the loops directly, can put a counting or failing allocator in
// its place and so make any one allocation fail. Nothing the module exports
// reaches the setting.
#pragma once

#include <cstddef>

namespace kest {

// malloc unless a test has set another allocator. May return null; the
// caller then takes a path that needs no memory, with the same bytes.
void* AllocateKernelScratch(std::size_t bytes) noexcept;
// free, or the test's release; null is allowed.
void FreeKernelScratch(void* block) noexcept;

// For the kernel tests: replaces the allocator and the release (null for
// both restores malloc and free). Not thread-safe; set it while no kernel
// call runs.
using ScratchAllocate = void* (*)(std::size_t bytes);
using ScratchRelease = void (*)(void* block);
void SetKernelScratchForTesting(ScratchAllocate allocate, ScratchRelease release) noexcept;

}  // namespace kest
