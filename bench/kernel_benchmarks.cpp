// The pixel loops called directly: every kernel set this CPU can run, on the
// 1080p frame and, for the chosen set and the reference, at growing palette
// and frame sizes.
#include <cstring>

#include "bench/operations.h"
#include "pixel/dispatch.h"
#include "pixel/kernel_set.h"

namespace kest::bench {
namespace {

constexpr int kFrameRepetitions = 5;
constexpr int kPaletteRepetitions = 1;  // the reference at 1024 colours takes seconds a call
constexpr int kSizeRepetitions = 3;

// Takes what the photo yields and tops it up to `size` from a linear congruential generator, whose
// fixed start gives the same colours in every run. Repeated colours are not filtered out.
std::vector<uint32_t> LargePalette(int size) {
  std::vector<uint32_t> colours = PaletteFromPhoto(size);
  uint32_t state = 12345;
  while (colours.size() < static_cast<std::size_t>(size)) {
    state = state * 1664525u + 1013904223u;
    // The shift keeps the upper 24 bits as the colour, because the lowest bits of such a generator
    // repeat after short periods.
    colours.push_back(state >> 8);
  }
  return colours;
}

// Gives the cost of copying the frame's bytes once, a baseline for the kernels' times. Nothing
// reads `work` afterwards, so ClobberMemory is there to keep the optimizer from dropping the copy.
void TimeMemcpy(benchmark::State& state, const Frame& frame) {
  std::vector<uint8_t> work(frame.image.pixels);
  for (auto _ : state) {
    std::memcpy(work.data(), frame.image.pixels.data(), work.size());
    benchmark::ClobberMemory();
  }
}

// The palette entries and the writable copy are made before TimeCalls starts. `palette` points
// into `entries` and `pixels` into `work`, so both vectors must stay alive and keep their size
// while the calls run. The emboss branch ignores the palette, so its operation may carry no
// colours.
void TimeKernel(benchmark::State& state, const KernelSet& set, const Operation& operation,
                const Frame& frame) {
  const std::vector<PaletteEntry> entries = EntriesOf(operation.colours);
  const PaletteView palette{entries.data(), static_cast<int32_t>(entries.size())};
  const auto width = static_cast<int32_t>(frame.image.width);
  const auto height = static_cast<int32_t>(frame.image.height);
  const auto* map = reinterpret_cast<const Pixel*>(frame.map.data());
  std::vector<uint8_t> work(frame.image.pixels);
  auto* pixels = reinterpret_cast<Pixel*>(work.data());
  TimeCalls(state, operation.kind, frame, work, [&] {
    switch (operation.kind) {
      case Kind::kNearest:
        ReduceNearestWith(set, palette, {pixels, width, height});
        break;
      case Kind::kCarry:
        ReduceCarryWith(set, palette, {pixels, width, height});
        break;
      case Kind::kEmboss:
        set.emboss_tint(kEmbossFirst, kEmbossSecond, pixels, map, frame.count());
        break;
    }
  });
}

void RegisterKernel(const std::string& name, const KernelSet& set, const Operation& operation, uint32_t width,
                    uint32_t height, int repetitions) {
  // The benchmark runs after this function has returned, so the lambda keeps its own copy of the
  // operation; the kernel set is held by reference and must live until then. The frame is fetched
  // inside the lambda, so a row that is filtered out does not ask for it.
  Configure(benchmark::RegisterBenchmark(name.c_str(),
                                         [&set, operation, width, height](benchmark::State& state) {
                                           TimeKernel(state, set, operation, FrameOfSize(width, height));
                                         }),
            repetitions);
}

// The reference, then the chosen set when it is another one.
std::vector<const KernelSet*> ReferenceAndChosen() {
  const KernelSet& chosen = ChooseKernelSet(DetectCpuLevel());
  std::vector<const KernelSet*> sets{AllKernelSets().begin};
  // Compared by address, so a CPU whose chosen set is the reference does not get the same rows
  // twice.
  if (&chosen != sets.front()) sets.push_back(&chosen);
  return sets;
}

}  // namespace

// Times are wall-clock, which also counts work done on other threads. Every repetition runs for at
// least 0.2 s, and the report shows aggregates such as the mean and median instead of single
// repetitions.
benchmark::internal::Benchmark* Configure(benchmark::internal::Benchmark* b, int repetitions) {
  return b->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(0.2)
      ->Repetitions(repetitions)
      ->DisplayAggregatesOnly(true);
}

void RegisterFrameBenchmarks() {
  Configure(benchmark::RegisterBenchmark("frame/memcpy",
                                         [](benchmark::State& state) { TimeMemcpy(state, FullHdFrame()); }),
            kFrameRepetitions);
  const KernelSets sets = AllKernelSets();
  const CpuLevel level = DetectCpuLevel();
  for (const KernelSet* set = sets.begin; set < sets.end; ++set) {
    // The levels are ordered, and a set that needs more than this CPU has would run instructions
    // it does not support.
    if (set->needs > level) continue;
    for (const Operation& operation : FrameOperations()) {
      const std::string name = "frame/" + std::string(set->name) + "/" + operation.name();
      // Both captures are copies: the pointer moves on with the loop, and the operation belongs to
      // the loop's range.
      Configure(benchmark::RegisterBenchmark(name.c_str(),
                                             [set, operation](benchmark::State& state) {
                                               TimeKernel(state, *set, operation, FrameOf(operation));
                                             }),
                kFrameRepetitions);
    }
  }
}

void RegisterGrowthBenchmarks() {
  for (const KernelSet* set : ReferenceAndChosen()) {
    for (const Kind kind : {Kind::kNearest, Kind::kCarry}) {
      // Doubling from 1 to 1024 gives eleven sizes, so 22 rows a set over the two kinds.
      for (int size = 1; size <= 1024; size *= 2) {
        const Operation operation{kind, PaletteFromPhoto(size), ""};
        RegisterKernel("palette/" + std::string(set->name) + "/" + operation.name(), *set, operation, 1920,
                       1080, kPaletteRepetitions);
      }
    }
  }
  const KernelSet& chosen = ChooseKernelSet(DetectCpuLevel());
  // The chosen set alone on to a million entries (the reference would take
  // minutes a call): photo colours, then random ones.
  for (const Kind kind : {Kind::kNearest, Kind::kCarry}) {
    for (const int size : kLargePaletteSizes) {
      if (kind == Kind::kCarry && size > kLargestCarryPalette) continue;  // seconds a call
      const Operation operation{kind, LargePalette(size), ""};
      RegisterKernel("palette/" + std::string(chosen.name) + "/" + operation.name(), chosen, operation, 1920,
                     1080, kPaletteRepetitions);
    }
  }
  // From 230,400 to 8,294,400 pixels, a factor of 36. The palettes below stay at 16 colours, so
  // the frame's size is what changes between rows of a kind.
  const uint32_t sizes[][2] = {{640, 360}, {1280, 720}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
  for (const auto& size : sizes) {
    const uint32_t width = size[0];
    const uint32_t height = size[1];
    const std::string prefix = "size/" + std::to_string(width) + "x" + std::to_string(height) + "/";
    Configure(benchmark::RegisterBenchmark((prefix + "memcpy").c_str(),
                                           [width, height](benchmark::State& state) {
                                             TimeMemcpy(state, FrameOfSize(width, height));
                                           }),
              kSizeRepetitions);
    for (const Operation& operation :
         {Operation{Kind::kNearest, BundledPalette(16), ""}, Operation{Kind::kCarry, BundledPalette(16), ""},
          Operation{Kind::kEmboss, {}, ""}}) {
      RegisterKernel(prefix + chosen.name + "/" + operation.name(), chosen, operation, width, height,
                     kSizeRepetitions);
    }
  }
}

void RegisterNoiseBenchmarks() {
  const KernelSet& chosen = ChooseKernelSet(DetectCpuLevel());
  for (const Kind kind : {Kind::kNearest, Kind::kCarry}) {
    for (const int size : kNoisePaletteSizes) {
      const Operation operation{kind, LargePalette(size), ""};
      const std::string name = "noise/" + std::string(chosen.name) + "/" + operation.name();
      // Capturing `chosen` by reference binds to the kernel set itself, not to this function's
      // local name, so it stays valid after the return as long as the set lives.
      Configure(benchmark::RegisterBenchmark(name.c_str(),
                                             [&chosen, operation](benchmark::State& state) {
                                               TimeKernel(state, chosen, operation, NoiseFrame());
                                             }),
                kPaletteRepetitions);
    }
  }
}

}  // namespace kest::bench
