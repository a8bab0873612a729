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
  // "" for a bundled palette on the photo; else the image whose own median-cut
  // palette (assets/pal_mc_<source>_<size>.hex) is used, on that image
  // ("coffee": the photo; "chelsea": chelsea.png scaled to 1920 x 1080).
  std::string source;
  std::string name() const;   // "nearest/16", "carry/2", "emboss"
  std::string title() const;  // "nearest, 16 colours"
};

// The emboss colours, as in the README's example.
constexpr ColorNumber kEmbossFirst = 0x3050FF;
constexpr ColorNumber kEmbossSecond = 0xFFD020;

// The rows of the frame table: both modes at each bundled palette, then the
// emboss.
std::vector<Operation> FrameOperations();

// The 1920 x 1080 frame an operation of FrameOperations() works on.
const Frame& FrameOf(const Operation& operation);

// Whether the work of a call depends on the pixels it rewrites. The
// reduction's does (a reduced frame holds palette colours only, which a
// search may find faster than a photo's), so its benchmarks restore the frame
// with memcpy before each call, and the summary subtracts that copy, timed
// alone as "memcpy" in the same run. The emboss's does not (its branches
// follow the map alone, its arithmetic is the same for every pixel value),
// so its benchmarks call it again on its own output and need no copy.
constexpr bool DependsOnItsPixels(Kind kind) { return kind != Kind::kEmboss; }

// Times `call` on `work`, a copy of the frame, restored before each call
// where the work depends on it.
template <typename Call>
void TimeCalls(benchmark::State& state, Kind kind, const Frame& frame, std::vector<uint8_t>& work,
               Call call) {
  const bool restore = DependsOnItsPixels(kind);
  for (auto _ : state) {
    if (restore) std::memcpy(work.data(), frame.image.pixels.data(), work.size());
    call();
    benchmark::ClobberMemory();
  }
}

// Repetitions and units shared by every benchmark of the run.
benchmark::internal::Benchmark* Configure(benchmark::internal::Benchmark* b, int repetitions);

void RegisterFrameBenchmarks();      // memcpy and every supported kernel set on the 1080p frame
void RegisterLuaBenchmarks();        // the same operations through kest.anm as a script calls them
void RegisterSmallCallBenchmarks();  // calls on 0, 1 and 16 pixels through kest.anm
void RegisterGrowthBenchmarks();     // palette sizes 1..1048576 and frames 640x360..3840x2160
void RegisterNoiseBenchmarks();      // the chosen set on a frame of noise, palette sizes 2..65535

// The palette sizes of the growth rows beyond 1024 (the chosen set alone;
// the carry mode to 65536) and of the noise rows.
constexpr int kLargePaletteSizes[] = {4096, 16384, 65535, 65536, 262144, 1048576};
constexpr int kLargestCarryPalette = 65536;
constexpr int kNoisePaletteSizes[] = {2, 16, 64, 256, 1024, 4096, 65535};

}  // namespace kest::bench
