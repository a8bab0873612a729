/*
 * Lists the operations timed on full frames and gives each its names. The Lua benchmarks register
 * under a prefix plus name(), and the summary table rebuilds the same string to look up the time,
 * so a change to name() reaches both sides together. title() goes into the printed rows.
 */
#include "bench/operations.h"

namespace kest::bench {

std::string Operation::name() const {
  switch (kind) {
    case Kind::kNearest:
      // The source marks a median-cut palette: "nearest/mc-coffee-64" and the bundled "nearest/64"
      // would otherwise share one name.
      return "nearest/" + (source.empty() ? "" : "mc-" + source + "-") + std::to_string(colours.size());
    case Kind::kCarry:
      return "carry/" + (source.empty() ? "" : "mc-" + source + "-") + std::to_string(colours.size());
    case Kind::kEmboss:
      break;
  }
  return "emboss";
}

std::string Operation::title() const {
  const std::string colour_count =
      std::to_string(colours.size()) + (colours.size() == 1 ? " colour" : " colours") +
      (source.empty() ? ""
                      : " (median cut of " + std::string(source == "coffee" ? "the photo" : source) + ")");
  switch (kind) {
    case Kind::kNearest:
      return "ReduceColor nearest, " + colour_count;
    case Kind::kCarry:
      return "ReduceColor carry, " + colour_count;
    case Kind::kEmboss:
      break;
  }
  return "ColorEmboss";
}

std::vector<Operation> FrameOperations() {
  std::vector<Operation> operations;
  for (const Kind kind : {Kind::kNearest, Kind::kCarry}) {
    for (const int size : {2, 16, 64, 256}) operations.push_back({kind, BundledPalette(size), ""});
  }
  for (const Kind kind : {Kind::kNearest, Kind::kCarry}) {
    for (const char* source : {"coffee", "chelsea"}) {
      for (const int size : {64, 256}) operations.push_back({kind, MedianCutPalette(source, size), source});
    }
  }
  operations.push_back({Kind::kEmboss, {}, ""});
  return operations;
}

const Frame& FrameOf(const Operation& operation) {
  // Both "" and "coffee" mean the photo.
  return operation.source == "chelsea" ? ImageFrame("chelsea.png", 1920, 1080) : FullHdFrame();
}

}  // namespace kest::bench
