/*
 * Collects times by benchmark name while a run prints, then turns them into Markdown tables. The
 * table functions rebuild the names under which the benchmarks were registered, so a renamed
 * benchmark must be renamed here too, and they need the collector after the run has filled it. A
 * time that is not there travels as a negative number through OwnTime, and Ms and Ratio print it
 * as a dash, so a filtered run still gives whole frame, growth and noise tables.
 */
#include "bench/summary.h"

#include <cstdio>
#include <iterator>
#include <vector>

#include "bench/operations.h"
#include "pixel/kernel_set.h"

namespace kest::bench {
namespace {

// `format` must take exactly one double; text beyond 63 bytes is cut off.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Ms(double ms) {
  if (ms < 0) return "—";
  return Format(ms < 10 ? "%.2f ms" : (ms < 100 ? "%.1f ms" : "%.0f ms"), ms);
}

// A denominator of 0 gives a dash as well, since OwnTime can return exactly 0; a numerator of 0 is
// a real time and prints as "0.00×".
std::string Ratio(double numerator, double denominator) {
  if (numerator < 0 || denominator <= 0) return "—";
  const double ratio = numerator / denominator;
  return Format(ratio < 10 ? "%.2f×" : (ratio < 100 ? "%.1f×" : "%.0f×"), ratio);
}

// An operation's own time: the benchmark's median, less the restore copy
// timed alone where the benchmark restores the frame (see TimeCalls).
// Negative when a benchmark needed did not run.
double OwnTime(const MedianCollector& medians, const std::string& name, Kind kind,
               const std::string& memcpy_name) {
  const double total = medians.Milliseconds(name);
  if (!DependsOnItsPixels(kind)) return total;
  const double copy = medians.Milliseconds(memcpy_name);
  if (total < 0 || copy < 0) return -1;
  // When a call costs next to nothing, the copy's median can come out above the total, say 1.0 ms
  // against 0.9. The result is then 0, because a negative one would read as a benchmark that did
  // not run.
  return total > copy ? total - copy : 0.0;
}

}  // namespace

void MedianCollector::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // A run that ended in SkipWithError has no usable time, so its name stays out of the map.
    if (run.error_occurred) continue;
    const std::string& name = run.run_name.function_name;
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    // A benchmark run once has no median aggregate, so its only run counts; the separate runs of a
    // repeated one are passed over. The multiplier below is the number of units in a second: 250
    // µs becomes 250 / 1e6 * 1e3 = 0.25 ms.
    const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
    // In milliseconds whatever unit the benchmark reports in.
    if (median || single)
      medians_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
  }
  // The base class does the printing; without this call the console would show no results.
  ConsoleReporter::ReportRuns(runs);
}

double MedianCollector::Milliseconds(const std::string& name) const {
  const auto found = medians_.find(name);
  return found == medians_.end() ? -1 : found->second;
}

std::string FrameSummary(const MedianCollector& medians, const RunFacts& facts) {
  const std::string memcpy_name = "frame/memcpy";
  const double copy = medians.Milliseconds(memcpy_name);
  std::vector<const KernelSet*> sets;
  const KernelSets all = AllKernelSets();
  const CpuLevel level = DetectCpuLevel();
  for (const KernelSet* set = all.begin; set < all.end; ++set) {
    // Levels are ordered, so this keeps the sets that the CPU can run, in the order of
    // AllKernelSets().
    if (set->needs <= level) sets.push_back(set);
  }

  std::string out = "CPU: " + facts.cpu_model + "; chosen kernel set: `" + facts.chosen_set + "`; " +
                    facts.compiler +
                    "; 1920×1080 photo (`assets/coffee-1080p.png`); medians of 5 runs in one " +
                    "process. memcpy of the frame (8.3 MB): " + Ms(copy) + ".\n\n";
  out += "| operation |";
  for (const KernelSet* set : sets) {
    out += std::string(" `") + set->name + "`" + (facts.chosen_set == set->name ? " (chosen)" : "") + " |";
  }
  out += " through Lua | Lua ÷ memcpy | scalar ÷ Lua |\n|---|";
  for (std::size_t i = 0; i < sets.size(); ++i) out += "--:|";
  out += "--:|--:|--:|\n";
  for (const Operation& operation : FrameOperations()) {
    // The baseline of both speed-up columns, found by the literal set name "scalar".
    const double scalar = OwnTime(medians, "frame/scalar/" + operation.name(), operation.kind, memcpy_name);
    out += "| " + operation.title() + " |";
    for (const KernelSet* set : sets) {
      const double ms = OwnTime(medians, "frame/" + std::string(set->name) + "/" + operation.name(),
                                operation.kind, memcpy_name);
      out += " " + Ms(ms);
      // The first column is the scalar set itself, whose speed-up over itself would say nothing.
      if (set != sets.front()) out += " (" + Ratio(scalar, ms) + ")";
      out += " |";
    }
    // For the reductions the ratio to memcpy also leaves out the restoring copy: a total of 12 ms
    // with a copy of 1 ms prints "11.0 ms" and "11.0×".
    const double lua = OwnTime(medians, "frame/lua/" + operation.name(), operation.kind, memcpy_name);
    out += " " + Ms(lua) + " | " + Ratio(lua, copy) + " | " + Ratio(scalar, lua) + " |\n";
  }
  out +=
      "\nA kernel set's cell gives its time and, in brackets, its speed-up over the scalar reference. "
      "The ReduceColor times exclude the memcpy that restores the frame before each call (timed alone in the "
      "same run and subtracted); ColorEmboss, whose work does not depend on the pixel values, runs on its "
      "own output without one.\n";
  return out;
}

std::string SmallCallSummary(const MedianCollector& medians) {
  std::string out =
      "Small calls through Lua (µs), as scripts on tiles make them:\n\n"
      "| call | on 0 pixels | on its pixels | ratio |\n|---|--:|--:|--:|\n";
  // The collector keeps milliseconds; these calls are short enough to need microseconds.
  const auto us = [&](const std::string& name) { return medians.Milliseconds(name) * 1e3; };
  const struct {
    const char* title;
    const char* empty;
    const char* full;
  } rows[] = {{"ReduceColor, 2 colours, 1 pixel", "small/reduce/0", "small/reduce/1"},
              {"ColorEmboss, 16 pixels", "small/emboss/0", "small/emboss/16"}};
  for (const auto& row : rows) {
    const double empty = us(row.empty);
    const double full = us(row.full);
    char line[160];
    std::snprintf(line, sizeof line, "| %s | %.3f | %.3f | %.2f× |\n", row.title, empty, full,
                  empty > 0 ? full / empty : 0.0);
    out += line;
  }
  return out;
}

std::string GrowthSummary(const MedianCollector& medians, const RunFacts& facts) {
  std::string out = "Palette size on the 1920×1080 frame (ms):\n\n| colours |";
  const std::string memcpy_name = "frame/memcpy";
  std::vector<std::string> columns;
  for (const std::string& set : {std::string("scalar"), facts.chosen_set}) {
    for (const char* mode : {"nearest", "carry"}) {
      const std::string column = set + "/" + mode;
      bool seen = false;
      // When the chosen set is the scalar one, both passes make the same two names, and each
      // column must appear once.
      for (const std::string& c : columns) seen = seen || c == column;
      if (!seen) columns.push_back(column);
    }
  }
  for (const std::string& column : columns) out += " `" + column + "` |";
  out += "\n|--:|";
  for (std::size_t i = 0; i < columns.size(); ++i) out += "--:|";
  out += "\n";
  std::vector<int> palette_sizes;
  // Powers of two from 1 to 1024, eleven rows, before the large sizes.
  for (int size = 1; size <= 1024; size *= 2) palette_sizes.push_back(size);
  palette_sizes.insert(palette_sizes.end(), std::begin(kLargePaletteSizes), std::end(kLargePaletteSizes));
  for (const int size : palette_sizes) {
    out += "| " + std::to_string(size) + " |";
    // OwnTime uses the kind only to decide whether to subtract the copy, which holds for both
    // modes, so kNearest serves the carry columns too. Sizes at which a column was not timed show
    // a dash.
    for (const std::string& column : columns) {
      out += " " +
             Ms(OwnTime(medians, "palette/" + column + "/" + std::to_string(size), Kind::kNearest,
                        memcpy_name)) +
             " |";
    }
    out += "\n";
  }
  out += "\nFrame size, kernel set `" + facts.chosen_set + "` (ms):\n\n";
  out +=
      "| frame | memcpy | nearest, 16 colours | carry, 16 colours | ColorEmboss | ColorEmboss ÷ memcpy |\n";
  out += "|---|--:|--:|--:|--:|--:|\n";
  const char* sizes[] = {"640x360", "1280x720", "1920x1080", "2560x1440", "3840x2160"};
  for (const char* size : sizes) {
    const std::string prefix = std::string("size/") + size + "/";
    // Each frame size has its own memcpy time, because the copy to subtract grows with the frame.
    const std::string copy_name = prefix + "memcpy";
    const std::string set_prefix = prefix + facts.chosen_set + "/";
    const double emboss = OwnTime(medians, set_prefix + "emboss", Kind::kEmboss, copy_name);
    out += std::string("| ") + size + " | " + Ms(medians.Milliseconds(copy_name)) + " | " +
           Ms(OwnTime(medians, set_prefix + "nearest/16", Kind::kNearest, copy_name)) + " | " +
           Ms(OwnTime(medians, set_prefix + "carry/16", Kind::kCarry, copy_name)) + " | " + Ms(emboss) +
           " | " + Ratio(emboss, medians.Milliseconds(copy_name)) + " |\n";
  }
  return out;
}

std::string NoiseSummary(const MedianCollector& medians, const RunFacts& facts) {
  std::string out = "A 1920×1080 frame of noise, kernel set `" + facts.chosen_set + "` (ms):\n\n";
  out += "| colours | nearest | carry |\n|--:|--:|--:|\n";
  // The noise frame has as many bytes as the 1080p photo, 4 * 1920 * 1080 = 8,294,400, so the
  // photo's memcpy time is the one to subtract.
  for (const int size : kNoisePaletteSizes) {
    out += "| " + std::to_string(size) + " |";
    for (const char* mode : {"nearest", "carry"}) {
      out += " " +
             Ms(OwnTime(medians, "noise/" + facts.chosen_set + "/" + mode + "/" + std::to_string(size),
                        Kind::kNearest, "frame/memcpy")) +
             " |";
    }
    out += "\n";
  }
  return out;
}

}  // namespace kest::bench
