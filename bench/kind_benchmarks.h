// The frame-kind rows of bench/kind_rows.h as benchmarks.
#pragma once

#include <string>

namespace kest::bench {

// Calls a row is timed over; its best call is its figure.
constexpr int kKestRuns = 9;

void RegisterKindBenchmarks();

// Works out, on several threads, the reference's output of every kind row
// whose name `filter` (Google Benchmark's --benchmark_filter) selects, so
// that checking each row after its timing costs a lookup.
void PrepareKindReferences(const std::string& filter);

}  // namespace kest::bench
