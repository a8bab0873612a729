/*
 * Runs the scalar kernel set on a copy of a row's frame and keeps a digest of the result under the
 * row's name. PrepareReferences fills the map from several threads; ReferenceDigest answers from
 * it, and computes and stores a digest that is not there yet. The map's mutex is held for a lookup
 * or a store, not during the slow computation.
 */
#include "bench/reference_outputs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "bench/workload.h"
#include "pixel/dispatch.h"
#include "pixel/kernel_set.h"

namespace kest::bench {
namespace {

std::mutex digests_lock;
std::map<std::string, uint64_t> digests;

// The scalar set runs the reference loops alone (pixel/dispatch.h).
uint64_t ComputeReference(const KindRow& row) {
  const Frame& frame = KindFrame(row.frame);
  // The reduction rewrites its image in place, and the cached frame is shared, so it works on a
  // copy.
  std::vector<uint8_t> work(frame.image.pixels);
  const std::vector<PaletteEntry> entries = EntriesOf(row.colours);
  const PaletteView palette{entries.data(), static_cast<int32_t>(entries.size())};
  const PixelImage image{reinterpret_cast<Pixel*>(work.data()), static_cast<int32_t>(frame.image.width),
                         static_cast<int32_t>(frame.image.height)};
  const KernelSet& reference = *AllKernelSets().begin;
  (row.mode == Kind::kCarry ? ReduceCarryWith : ReduceNearestWith)(reference, palette, image);
  return DigestOf(work.data(), work.size());
}

}  // namespace

uint64_t DigestOf(const uint8_t* bytes, std::size_t size) {
  // The size is mixed in first, so inputs of different lengths start from different states.
  uint64_t hash = 0x243F6A8885A308D3ull ^ size;
  std::size_t k = 0;
  for (; k + 8 <= size; k += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + k, 8);
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 29;
  }
  for (; k < size; ++k) hash = (hash ^ bytes[k]) * 0x100000001B3ull;
  return hash ^ hash >> 32;
}

void PrepareReferences(const std::vector<const KindRow*>& rows, unsigned threads) {
  // Frames are made once and kept; make them here, before any thread reads them.
  for (const KindRow* row : rows) KindFrame(row->frame);
  std::vector<const KindRow*> order(rows);
  const auto cost = [](const KindRow* row) {
    const Frame& frame = KindFrame(row->frame);
    return static_cast<double>(frame.image.width) * frame.image.height * row->colours.size();
  };
  // The dearest rows start first, so that a long one is not left running alone at the end.
  std::sort(order.begin(), order.end(),
            [&](const KindRow* a, const KindRow* b) { return cost(a) > cost(b); });
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < std::max(threads, 1u); ++t) {
    workers.emplace_back([&] {
      // The atomic counter hands each index to one worker.
      for (std::size_t i = next++; i < order.size(); i = next++) {
        const uint64_t digest = ComputeReference(*order[i]);
        const std::lock_guard<std::mutex> hold(digests_lock);
        digests[order[i]->name()] = digest;
      }
    });
  }
  // The workers hold references to this function's locals, so it must not return before they end.
  for (std::thread& worker : workers) worker.join();
}

uint64_t ReferenceDigest(const KindRow& row) {
  {
    const std::lock_guard<std::mutex> hold(digests_lock);
    const auto found = digests.find(row.name());
    if (found != digests.end()) return found->second;
  }
  const uint64_t digest = ComputeReference(row);
  const std::lock_guard<std::mutex> hold(digests_lock);
  digests[row.name()] = digest;
  return digest;
}

}  // namespace kest::bench
