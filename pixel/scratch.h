// Per-call scratch memory of the pixel loops, owned by small holders that
// free it when the call's dispatch returns. The loops never call Lua, so
// destructors are safe here. Every block comes from AllocateKernelScratch
// (pixel/kernel_scratch.h). A block that cannot be had leaves the holder
// empty, and the dispatch takes a path that needs none, with the same bytes.
#pragma once

#include <cstddef>

#include "kest/pixel.h"
#include "pixel/candidate_grid.h"
#include "pixel/kernel_scratch.h"

namespace kest {

// `count` elements of T, uninitialised; none for a count of 0.
template <typename T>
class ScratchArray {
 public:
  explicit ScratchArray(size_t count)
      : data_(count > 0 ? static_cast<T*>(AllocateKernelScratch(sizeof(T) * count)) : nullptr) {}
  ~ScratchArray() { FreeKernelScratch(data_); }
  ScratchArray(const ScratchArray&) = delete;
  ScratchArray& operator=(const ScratchArray&) = delete;

  T* get() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  T* data_;
};

// The palette laid out for search, with a grid of cells when asked for.
class ScratchGrid {
 public:
  // `prune` builds the cells' lists: the kernel set's answer_prune.
  ScratchGrid(PaletteView palette, bool with_cells, AnswerPrune prune)
      : made_(CreateCandidateGrid(palette, with_cells, prune, &grid_)) {}
  ~ScratchGrid() {
    if (made_) DestroyCandidateGrid(&grid_);
  }
  ScratchGrid(const ScratchGrid&) = delete;
  ScratchGrid& operator=(const ScratchGrid&) = delete;

  CandidateGrid* get() { return &grid_; }
  explicit operator bool() const { return made_; }

 private:
  CandidateGrid grid_{};
  bool made_;
};

}  // namespace kest
