// The scratch memory of one kernel call, counted through the allocator hook
// of pixel/kernel_scratch.h: the most bytes alive at once during the call,
// and what was still alive when it returned (0 unless scratch leaks).
#pragma once

#include <cstddef>
#include <functional>

namespace kest::bench {

struct ScratchUse {
  std::size_t peak_bytes = 0;
  std::size_t left_bytes = 0;
};

// Runs `call` with the counting allocator in place (single-threaded: no
// other kernel call may run meanwhile).
ScratchUse MeasureScratch(const std::function<void()>& call);

}  // namespace kest::bench
