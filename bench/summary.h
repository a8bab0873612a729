// The medians of a run, and the tables made from them: times with their
// ratios to memcpy and to the scalar reference, in Markdown so that the
// README's table is the printout itself.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kest::bench {

// Prints as the console reporter does and keeps each benchmark's median
// real time in milliseconds: the "median" aggregate of repeated benchmarks,
// the one run of the others.
class MedianCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  // The median, or a negative number for a benchmark that did not run.
  double Milliseconds(const std::string& name) const;

 private:
  std::map<std::string, double> medians_;
};

struct RunFacts {
  std::string cpu_model;
  std::string chosen_set;
  std::string compiler;
};

// The 1080p table: memcpy, each operation per kernel set and through Lua.
std::string FrameSummary(const MedianCollector& medians, const RunFacts& facts);

// The calls on a few pixels against the same calls on none.
std::string SmallCallSummary(const MedianCollector& medians);

// The growth with palette size and frame size, for the console.
std::string GrowthSummary(const MedianCollector& medians, const RunFacts& facts);

// The chosen set on the frame of noise, for the console.
std::string NoiseSummary(const MedianCollector& medians, const RunFacts& facts);

}  // namespace kest::bench
