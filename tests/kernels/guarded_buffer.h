// A byte buffer that ends right before an inaccessible page, so a kernel that
// reads or writes one byte past it faults instead of passing by luck. The
// usable bytes can start at any address offset. Where pages cannot be
// protected it is an ordinary heap block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#define KEST_GUARD_PAGES 1
#else
#include <vector>
#endif

namespace kest::testing {

class GuardedBuffer {
 public:
  // `size` usable bytes followed by `slack` bytes that are still readable
  // but belong to nobody, then the protected page.
  GuardedBuffer(std::size_t size, std::size_t slack) : size_(size) {
#ifdef KEST_GUARD_PAGES
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t used = size + slack;
    mapped_ = (used + page_ - 1) / page_ * page_ + page_;
    base_ = static_cast<uint8_t*>(
        mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base_ == MAP_FAILED) base_ = nullptr;
    if (base_ != nullptr) mprotect(base_ + mapped_ - page_, page_, PROT_NONE);
    data_ = base_ == nullptr ? nullptr : base_ + mapped_ - page_ - used;
#else
    storage_.resize(size + slack);
    data_ = storage_.data();
#endif
  }
  ~GuardedBuffer() {
#ifdef KEST_GUARD_PAGES
    if (base_ != nullptr) munmap(base_, mapped_);
#endif
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  uint8_t* data_ = nullptr;
#ifdef KEST_GUARD_PAGES
  std::size_t page_ = 0;
  std::size_t mapped_ = 0;
  uint8_t* base_ = nullptr;
#else
  std::vector<uint8_t> storage_;
#endif
};

}  // namespace kest::testing
