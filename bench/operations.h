// The operations the benchmark times, named as they appear in benchmark
// names and summary rows, and the way each one is run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/workload.h"
#include "kest/color.h"

namespace kest::bench {

enum class Kind { kNearest, kCarry, kEmboss };

struct Operation {
  Kind kind;
  std::vector<uint32_t> colours;  // the palette; empty for the emboss
  std::string name() const;       // "nearest/16", "carry/2", "emboss"
  std::string title() const;      // "nearest, 16 colours"
};

// The emboss colours, as in the README's example.
constexpr ColorNumber kEmbossFirst = 0x3050FF;
constexpr ColorNumber kEmbossSecond = 0xFFD020;

// The rows of the frame table: both modes at each bundled palette, then the
// emboss.
std::vector<Operation> FrameOperations();

// The operations rewrite the frame in place, and the same call on its own
// output would be other work (a reduced frame holds palette colours only).
// So each iteration first restores the frame with memcpy; the summary
// subtracts that copy, which the benchmark "memcpy" times alone in the same
// run. The copy also leaves the frame where a host's freshly decoded frame
// would be: just written. `work` is as large as the frame.
template <typename Call>
void RestoreThenCall(benchmark::State& state, const Frame& frame, std::vector<uint8_t>& work, Call call) {
  for (auto _ : state) {
    std::memcpy(work.data(), frame.image.pixels.data(), work.size());
    call();
    benchmark::ClobberMemory();
  }
}

// Repetitions and units shared by every benchmark of the run.
benchmark::internal::Benchmark* Configure(benchmark::internal::Benchmark* b, int repetitions);

void RegisterFrameBenchmarks();   // memcpy and every supported kernel set on the 1080p frame
void RegisterLuaBenchmarks();     // the same operations through kest.anm as a script calls them
void RegisterGrowthBenchmarks();  // palette sizes 1..1024 and frames 640x360..3840x2160

}  // namespace kest::bench
