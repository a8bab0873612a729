#include "bench/operations.h"

namespace kest::bench {

std::string Operation::name() const {
  switch (kind) {
    case Kind::kNearest:
      return "nearest/" + std::to_string(colours.size());
    case Kind::kCarry:
      return "carry/" + std::to_string(colours.size());
    case Kind::kEmboss:
      break;
  }
  return "emboss";
}

std::string Operation::title() const {
  const std::string colour_count =
      std::to_string(colours.size()) + (colours.size() == 1 ? " colour" : " colours");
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
    for (const int size : {2, 16, 64, 256}) operations.push_back({kind, BundledPalette(size)});
  }
  operations.push_back({Kind::kEmboss, {}});
  return operations;
}

}  // namespace kest::bench
