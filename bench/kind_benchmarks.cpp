// The frame-kind rows: each KindRow through Lua as a script calls the
// module, the best of kKestRuns single calls, its output checked against the
// plain reference loop and its scratch memory counted once a run; and the
// plain loop itself where a row asks for it.
#include "bench/kind_benchmarks.h"

#include <regex.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

#include "bench/lua_calls.h"
#include "bench/reference_outputs.h"
#include "bench/scratch_meter.h"
#include "bench/workload.h"
#include "pixel/dispatch.h"
#include "pixel/kernel_set.h"

namespace kest::bench {
namespace {

// What a row's first run found: whether the output was the reference's,
// and the scratch the module's dispatch took for the same call.
struct RowFacts {
  bool exact = false;
  ScratchUse scratch;
};

double Least(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// Each repetition is one call, so the "min" aggregate is the best call.
benchmark::internal::Benchmark* SingleCalls(benchmark::internal::Benchmark* b, int runs) {
  return b->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(runs)
      ->ComputeStatistics("min", Least)
      ->DisplayAggregatesOnly(true);
}

PixelImage ImageOf(std::vector<uint8_t>& work, const Frame& frame) {
  return {reinterpret_cast<Pixel*>(work.data()), static_cast<int32_t>(frame.image.width),
          static_cast<int32_t>(frame.image.height)};
}

// The same call through the dispatch directly, in this process, with its
// scratch counted: the module's own copy of the loops cannot be hooked.
ScratchUse ScratchOf(const KindRow& row, const Frame& frame) {
  std::vector<uint8_t> work(frame.image.pixels);
  const std::vector<PaletteEntry> entries = EntriesOf(row.colours);
  const PaletteView palette{entries.data(), static_cast<int32_t>(entries.size())};
  const KernelSet& chosen = ChooseKernelSet(DetectCpuLevel());
  return MeasureScratch([&] {
    (row.mode == Kind::kCarry ? ReduceCarryWith : ReduceNearestWith)(chosen, palette, ImageOf(work, frame));
  });
}

const RowFacts& FactsOf(const KindRow& row, const std::vector<uint8_t>& output) {
  static std::map<std::string, RowFacts> known;
  const auto found = known.find(row.name());
  if (found != known.end()) return found->second;
  RowFacts facts;
  facts.exact = DigestOf(output.data(), output.size()) == ReferenceDigest(row);
  facts.scratch = ScratchOf(row, KindFrame(row.frame));
  return known[row.name()] = facts;
}

void SetFacts(benchmark::State& state, const KindRow& row, const RowFacts& facts) {
  state.counters["entries"] = static_cast<double>(row.colours.size());
  state.counters["exact"] = facts.exact ? 1 : 0;
  state.counters["scratch_peak_bytes"] = static_cast<double>(facts.scratch.peak_bytes);
  state.counters["scratch_left_bytes"] = static_cast<double>(facts.scratch.left_bytes);
}

void TimeKindRow(benchmark::State& state, const KindRow& row) {
  lua_State* L = ModuleState();
  const Frame& frame = KindFrame(row.frame);
  std::vector<uint8_t> work(frame.image.pixels);
  PushScriptCall(L, Operation{row.mode, row.colours, ""}, work.data(), frame.map.data(),
                 static_cast<int>(frame.image.width), static_cast<int>(frame.image.height));
  const int call = lua_gettop(L);
  bool failed = false;
  for (auto _ : state) {
    std::memcpy(work.data(), frame.image.pixels.data(), work.size());
    lua_pushvalue(L, call);
    const auto start = std::chrono::steady_clock::now();
    failed = lua_pcall(L, 0, 0, 0) != 0;
    const auto end = std::chrono::steady_clock::now();
    if (failed) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  lua_settop(L, 0);
  if (failed) return;
  const RowFacts& facts = FactsOf(row, work);
  SetFacts(state, row, facts);
  if (!facts.exact) state.SkipWithError("the output differs from the plain reference loop's");
}

void TimePlainRow(benchmark::State& state, const KindRow& row) {
  const Frame& frame = KindFrame(row.frame);
  std::vector<uint8_t> work(frame.image.pixels);
  const std::vector<PaletteEntry> entries = EntriesOf(row.colours);
  const PaletteView palette{entries.data(), static_cast<int32_t>(entries.size())};
  const KernelSet& reference = *AllKernelSets().begin;
  for (auto _ : state) {
    std::memcpy(work.data(), frame.image.pixels.data(), work.size());
    const auto start = std::chrono::steady_clock::now();
    (row.mode == Kind::kCarry ? ReduceCarryWith : ReduceNearestWith)(reference, palette,
                                                                     ImageOf(work, frame));
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

}  // namespace

void RegisterKindBenchmarks() {
  for (const KindRow& row : KindRows()) {
    SingleCalls(benchmark::RegisterBenchmark(row.name().c_str(),
                                             [&row](benchmark::State& state) { TimeKindRow(state, row); }),
                kKestRuns);
    if (row.plain) {
      SingleCalls(benchmark::RegisterBenchmark((row.name() + "/plain").c_str(),
                                               [&row](benchmark::State& state) { TimePlainRow(state, row); }),
                  kKestRuns);
    }
  }
}

void PrepareKindReferences(const std::string& filter) {
  // As Google Benchmark reads its filter: a search, "-" before it negates.
  const bool negative = !filter.empty() && filter[0] == '-';
  const std::string pattern = negative ? filter.substr(1) : filter;
  // POSIX regular expressions, as Google Benchmark uses (std::regex trips
  // GCC's warnings in the sanitized build).
  regex_t selects;
  if (regcomp(&selects, pattern.empty() || pattern == "all" ? "." : pattern.c_str(),
              REG_EXTENDED | REG_NOSUB) != 0)
    return;  // Google Benchmark reports the bad filter itself
  std::vector<const KindRow*> chosen;
  for (const KindRow& row : KindRows()) {
    // Google Benchmark matches the name with its suffixes.
    const std::string full =
        row.name() + "/iterations:1/repeats:" + std::to_string(kKestRuns) + "/manual_time";
    if ((regexec(&selects, full.c_str(), 0, nullptr, 0) == 0) != negative) chosen.push_back(&row);
  }
  regfree(&selects);
  // Half the machine: the rows are timed afterwards, not meanwhile.
  const unsigned threads = std::max(std::thread::hardware_concurrency() / 2, 1u);
  const auto start = std::chrono::steady_clock::now();
  PrepareReferences(chosen, threads);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!chosen.empty()) {
    std::fprintf(stderr, "kest_bench: the plain loop's output for %zu rows, %.0f s on %u threads\n",
                 chosen.size(), took.count(), threads);
  }
}

}  // namespace kest::bench
