// kest_bench: times the pixel loops and the Lua calls on the bundled photo.
// Google Benchmark's flags apply (--benchmark_filter=..., --benchmark_out=...);
// --summary_out=FILE also writes the 1080p table in Markdown to FILE;
// --write_frames=FOLDER writes each kind's frame as FOLDER/<kind>.png and
// runs nothing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/kind_benchmarks.h"
#include "bench/operations.h"
#include "bench/summary.h"
#include "bench/workload.h"
#include "pixel/kernel_set.h"

namespace {

std::string CpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
  }
  return "unknown CPU";
}

std::string Compiler() {
#if defined(__clang__)
  return "clang " __clang_version__;
#elif defined(__GNUC__)
  return "g++ " __VERSION__;
#else
  return "unknown compiler";
#endif
}

// Removes --FLAG=VALUE (`flag` is "--FLAG=") from the arguments and returns
// VALUE, or "" when it is not there.
std::string TakeFlag(const char* flag, int* argc, char** argv) {
  std::string path;
  int kept = 0;
  for (int i = 0; i < *argc; ++i) {
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
      path = argv[i] + std::strlen(flag);
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kest::bench;
  const std::string summary_path = TakeFlag("--summary_out=", &argc, argv);
  const std::string frames_folder = TakeFlag("--write_frames=", &argc, argv);
  if (!frames_folder.empty()) return WriteKindFrames(frames_folder) ? 0 : 1;
  const RunFacts facts{CpuModel(), kest::ChooseKernelSet(kest::DetectCpuLevel()).name, Compiler()};
  benchmark::AddCustomContext("cpu_model", facts.cpu_model);
  benchmark::AddCustomContext("chosen_kernel_set", facts.chosen_set);
  benchmark::AddCustomContext("compiler", facts.compiler);
  std::string filter;
  for (int i = 1; i < argc; ++i) {
    const char* flag = "--benchmark_filter=";
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) filter = argv[i] + std::strlen(flag);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  RegisterFrameBenchmarks();
  RegisterLuaBenchmarks();
  RegisterSmallCallBenchmarks();
  RegisterGrowthBenchmarks();
  RegisterNoiseBenchmarks();
  RegisterKindBenchmarks();
  PrepareKindReferences(filter);
  MedianCollector medians;
  benchmark::RunSpecifiedBenchmarks(&medians);

  const std::string frame = FrameSummary(medians, facts);
  std::cout << "\n"
            << frame << "\n"
            << SmallCallSummary(medians) << "\n"
            << GrowthSummary(medians, facts) << "\n"
            << NoiseSummary(medians, facts);
  if (!summary_path.empty()) std::ofstream(summary_path) << frame;
  benchmark::Shutdown();
  return 0;
}
