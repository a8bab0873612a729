#include "bench/kind_rows.h"

#include "bench/workload.h"

namespace kest::bench {

std::string KindRow::name() const {
  return "kind/" + frame + "/" + palette + "/" + (mode == Kind::kCarry ? "carry" : "nearest");
}

const std::vector<KindRow>& KindRows() {
  static const std::vector<KindRow> rows = [] {
    std::vector<KindRow> out;
    for (const FrameKind& kind : FrameKinds()) {
      if (!kind.in_table) continue;
      const std::string frame = kind.name;
      const bool flat = frame == "flat-1080p" || frame == "ui-1080p";
      const bool noise = frame == "noise-1080p";
      for (const Kind mode : {Kind::kNearest, Kind::kCarry}) {
        // The plain loop's time is what the goals for flat frames (nearest)
        // and for noise (both modes) are stated against.
        const auto plain = [&](int size) {
          return (flat && mode == Kind::kNearest && (size == 16 || size == 256)) || (noise && size == 256);
        };
        for (const int size : {16, 64, 256}) {
          out.push_back({frame, "fixed-" + std::to_string(size), BundledPalette(size), mode, plain(size)});
          const std::vector<uint32_t> own = KindMedianCut(frame, size);
          out.push_back({frame, "own-" + std::to_string(size), own, mode, plain(size)});
        }
        // 4096 entries at full HD only: at 4K the carry mode's reference
        // check alone would take a minute.
        if (kind.height == 1080)
          out.push_back({frame, "colours-4096", KindColours(frame, 4096), mode, false});
      }
    }
    for (const Kind mode : {Kind::kNearest, Kind::kCarry}) {
      for (const int size : kDispatchEdgeSizes) {
        const std::string frame = size > kEdgeFullFrameMax ? "mosaic-216p" : "mosaic-1080p";
        out.push_back({frame, "edge-" + std::to_string(size), KindColours(frame, size), mode, false});
      }
      for (const PixelEdge& edge : kDispatchEdgePixels) {
        const std::string frame = "mosaic-" + std::to_string(edge.pixels) + "px";
        out.push_back(
            {frame, "edge-" + std::to_string(edge.entries), KindColours(frame, edge.entries), mode, false});
      }
    }
    return out;
  }();
  return rows;
}

}  // namespace kest::bench
