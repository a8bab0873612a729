// kest_bench: times the pixel loops and the Lua calls on the bundled photo.
// Google Benchmark's flags apply (--benchmark_filter=..., --benchmark_out=...);
// --summary_out=FILE also writes the 1080p table in Markdown to FILE.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/operations.h"
#include "bench/summary.h"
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

// Removes --summary_out=FILE from the arguments and returns FILE.
std::string TakeSummaryPath(int* argc, char** argv) {
  const char* flag = "--summary_out=";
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
  const std::string summary_path = TakeSummaryPath(&argc, argv);
  const RunFacts facts{CpuModel(), kest::ChooseKernelSet(kest::DetectCpuLevel()).name, Compiler()};
  benchmark::AddCustomContext("cpu_model", facts.cpu_model);
  benchmark::AddCustomContext("chosen_kernel_set", facts.chosen_set);
  benchmark::AddCustomContext("compiler", facts.compiler);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  RegisterFrameBenchmarks();
  RegisterLuaBenchmarks();
  RegisterSmallCallBenchmarks();
  RegisterGrowthBenchmarks();
  RegisterNoiseBenchmarks();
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
