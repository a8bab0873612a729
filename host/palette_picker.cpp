#include "host/palette_picker.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>
#include <vector>

namespace kest::host {
namespace {

// Pixels are counted in cells of 4 x 4 x 4 colours (6 bits a channel), each
// standing for its pixels' mean colour: a photo's millions of pixels become
// tens of thousands of weighted points, little enough for the refinements,
// and a cell is far smaller than the space between the colours of any
// palette this picks.
constexpr int kCellBits = 6;
constexpr int kCells = 1 << (3 * kCellBits);

// How often the colours are moved to their pixels' medians at most; the
// loop stops sooner once no point changes colour.
constexpr int kRefinements = 8;

struct Point {
  std::array<uint8_t, 3> rgb;
  uint32_t weight;  // pixels
};

uint32_t ColourOf(const std::array<uint8_t, 3>& rgb) {
  return uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
}

int Distance(const std::array<uint8_t, 3>& a, const std::array<uint8_t, 3>& b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// The image's distinct colours if there are at most `limit`, else empty.
std::vector<uint32_t> FewDistinctColours(const uint8_t* pixels, std::size_t count, int limit) {
  std::vector<uint64_t> seen(std::size_t{1} << 18, 0);  // one bit per 24-bit colour
  std::vector<uint32_t> distinct;
  for (std::size_t k = 0; k < count; ++k) {
    const uint8_t* p = pixels + 4 * k;
    const uint32_t colour = uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    uint64_t& word = seen[colour >> 6];
    const uint64_t bit = uint64_t{1} << (colour & 63);
    if ((word & bit) != 0) continue;
    word |= bit;
    if (static_cast<int>(distinct.size()) == limit) return {};
    distinct.push_back(colour);
  }
  std::sort(distinct.begin(), distinct.end());
  return distinct;
}

// The occupied cells as points at their pixels' mean colour.
std::vector<Point> CellPoints(const uint8_t* pixels, std::size_t count) {
  struct Cell {
    uint64_t sum[3];
    uint32_t weight;
  };
  std::vector<Cell> cells(kCells, Cell{{0, 0, 0}, 0});
  constexpr int kShift = 8 - kCellBits;
  for (std::size_t k = 0; k < count; ++k) {
    const uint8_t* p = pixels + 4 * k;
    Cell& cell =
        cells[(p[2] >> kShift) << (2 * kCellBits) | (p[1] >> kShift) << kCellBits | (p[0] >> kShift)];
    cell.sum[0] += p[2];
    cell.sum[1] += p[1];
    cell.sum[2] += p[0];
    ++cell.weight;
  }
  std::vector<Point> points;
  for (const Cell& cell : cells) {
    if (cell.weight == 0) continue;
    Point point{{}, cell.weight};
    for (int c = 0; c < 3; ++c)
      point.rgb[c] = static_cast<uint8_t>((cell.sum[c] + cell.weight / 2) / cell.weight);
    points.push_back(point);
  }
  return points;
}

struct Box {
  std::size_t begin, end;  // its points
  uint64_t weight;
  int widest;  // the channel of the largest range
  int range;
};

Box Measure(const std::vector<Point>& points, std::size_t begin, std::size_t end) {
  std::array<int, 3> low{255, 255, 255}, high{0, 0, 0};
  uint64_t weight = 0;
  for (std::size_t i = begin; i < end; ++i) {
    for (int c = 0; c < 3; ++c) {
      low[c] = std::min<int>(low[c], points[i].rgb[c]);
      high[c] = std::max<int>(high[c], points[i].rgb[c]);
    }
    weight += points[i].weight;
  }
  Box box{begin, end, weight, 0, high[0] - low[0]};
  for (int c = 1; c < 3; ++c) {
    if (high[c] - low[c] > box.range) {
      box.widest = c;
      box.range = high[c] - low[c];
    }
  }
  return box;
}

// Median cut: the box with the most pixels times the largest range is cut
// across that range where half of its pixels lie on each side, until there
// are `wanted` boxes or none can be cut.
std::vector<Box> MedianCut(std::vector<Point>& points, int wanted) {
  std::vector<Box> boxes{Measure(points, 0, points.size())};
  while (static_cast<int>(boxes.size()) < wanted) {
    std::size_t chosen = boxes.size();
    uint64_t best = 0;
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      const uint64_t score = boxes[b].weight * static_cast<uint64_t>(boxes[b].range);
      if (boxes[b].range > 0 && score > best) {
        best = score;
        chosen = b;
      }
    }
    if (chosen == boxes.size()) break;
    const Box box = boxes[chosen];
    const int c = box.widest;
    // Ties in the channel are ordered by the whole colour, so that the cut
    // does not depend on the sort's handling of equal keys.
    std::sort(points.begin() + box.begin, points.begin() + box.end, [c](const Point& a, const Point& b) {
      return a.rgb[c] != b.rgb[c] ? a.rgb[c] < b.rgb[c] : ColourOf(a.rgb) < ColourOf(b.rgb);
    });
    uint64_t below = 0;
    std::size_t cut = box.begin + 1;
    for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
      below += points[i].weight;
      cut = i + 1;
      if (2 * below >= box.weight) break;
    }
    boxes[chosen] = Measure(points, box.begin, cut);
    boxes.push_back(Measure(points, cut, box.end));
  }
  return boxes;
}

std::array<uint8_t, 3> MeanOf(const std::vector<Point>& points, const Box& box) {
  uint64_t sum[3] = {0, 0, 0};
  for (std::size_t i = box.begin; i < box.end; ++i) {
    for (int c = 0; c < 3; ++c) sum[c] += uint64_t{points[i].rgb[c]} * points[i].weight;
  }
  std::array<uint8_t, 3> mean;
  for (int c = 0; c < 3; ++c) mean[c] = static_cast<uint8_t>((sum[c] + box.weight / 2) / box.weight);
  return mean;
}

// The nearest of `centres` to colours, by the module's rule: least sum of
// absolute differences, lowest index among equals. The centres are searched
// outward from the point's red in red order; a centre whose red alone is
// farther than the best distance cannot win.
class NearestCentre {
 public:
  explicit NearestCentre(const std::vector<std::array<uint8_t, 3>>& centres) : centres_(centres) {
    for (std::size_t i = 0; i < centres.size(); ++i)
      by_red_.push_back({centres[i][0], static_cast<uint32_t>(i)});
    std::sort(by_red_.begin(), by_red_.end());
  }

  uint32_t Of(const std::array<uint8_t, 3>& rgb) const {
    const auto start = std::lower_bound(by_red_.begin(), by_red_.end(), std::pair<int, uint32_t>{rgb[0], 0});
    int best = 1 << 30;
    uint32_t best_index = 0;
    auto consider = [&](const std::pair<int, uint32_t>& entry) {
      const int distance = Distance(centres_[entry.second], rgb);
      if (distance < best || (distance == best && entry.second < best_index)) {
        best = distance;
        best_index = entry.second;
      }
    };
    for (auto it = start; it != by_red_.end() && it->first - rgb[0] <= best; ++it) consider(*it);
    for (auto it = start; it != by_red_.begin() && rgb[0] - std::prev(it)->first <= best; --it)
      consider(*std::prev(it));
    return best_index;
  }

 private:
  const std::vector<std::array<uint8_t, 3>>& centres_;
  std::vector<std::pair<int, uint32_t>> by_red_;
};

// The weighted median of one channel over the points of one centre.
uint8_t WeightedMedian(const std::vector<const Point*>& members, int c, uint64_t weight) {
  std::array<uint64_t, 256> histogram{};
  for (const Point* point : members) histogram[point->rgb[c]] += point->weight;
  uint64_t below = 0;
  for (int value = 0; value < 256; ++value) {
    below += histogram[value];
    if (2 * below >= weight) return static_cast<uint8_t>(value);
  }
  return 255;
}

// Moves each centre to the per-channel median of the points nearest to it,
// which lowers their summed distance (the median is where a sum of absolute
// differences is least); a centre left without points moves to the point
// that is farthest from its own centre, weighted by its pixels. Returns the
// pixels each centre stands for.
std::vector<uint64_t> Refine(const std::vector<Point>& points, std::vector<std::array<uint8_t, 3>>& centres) {
  std::vector<uint32_t> owner(points.size(), UINT32_MAX);
  std::vector<uint64_t> weights(centres.size(), 0);
  for (int round = 0; round <= kRefinements; ++round) {
    const NearestCentre nearest(centres);
    bool changed = false;
    std::fill(weights.begin(), weights.end(), 0);
    for (std::size_t i = 0; i < points.size(); ++i) {
      const uint32_t centre = nearest.Of(points[i].rgb);
      changed |= centre != owner[i];
      owner[i] = centre;
      weights[centre] += points[i].weight;
    }
    if (!changed || round == kRefinements) break;
    std::vector<std::vector<const Point*>> members(centres.size());
    for (std::size_t i = 0; i < points.size(); ++i) members[owner[i]].push_back(&points[i]);
    for (std::size_t k = 0; k < centres.size(); ++k) {
      if (weights[k] == 0) continue;
      for (int c = 0; c < 3; ++c) centres[k][c] = WeightedMedian(members[k], c, weights[k]);
    }
    for (std::size_t k = 0; k < centres.size(); ++k) {
      if (weights[k] != 0) continue;
      uint64_t worst = 0;
      std::size_t farthest = points.size();
      for (std::size_t i = 0; i < points.size(); ++i) {
        const uint64_t cost = uint64_t{points[i].weight} * Distance(points[i].rgb, centres[owner[i]]);
        if (cost > worst) {
          worst = cost;
          farthest = i;
        }
      }
      if (farthest == points.size()) break;  // every point sits on its centre
      centres[k] = points[farthest].rgb;
      owner[farthest] = static_cast<uint32_t>(k);
    }
  }
  return weights;
}

int Pick(const uint8_t* pixels, std::size_t count, int wanted, uint32_t* colours) {
  const std::vector<uint32_t> distinct = FewDistinctColours(pixels, count, wanted);
  if (!distinct.empty()) {
    // Exactly the image's colours, the most used first.
    std::vector<uint64_t> uses(distinct.size(), 0);
    for (std::size_t k = 0; k < count; ++k) {
      const uint8_t* p = pixels + 4 * k;
      const uint32_t colour = uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
      ++uses[std::lower_bound(distinct.begin(), distinct.end(), colour) - distinct.begin()];
    }
    std::vector<std::size_t> order(distinct.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return uses[a] > uses[b]; });
    for (std::size_t i = 0; i < order.size(); ++i) colours[i] = distinct[order[i]];
    return static_cast<int>(order.size());
  }

  std::vector<Point> points = CellPoints(pixels, count);
  const std::vector<Box> boxes = MedianCut(points, wanted);
  std::vector<std::array<uint8_t, 3>> centres;
  for (const Box& box : boxes) centres.push_back(MeanOf(points, box));
  const std::vector<uint64_t> weights = Refine(points, centres);

  std::vector<std::size_t> order(centres.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return weights[a] != weights[b] ? weights[a] > weights[b] : ColourOf(centres[a]) < ColourOf(centres[b]);
  });
  // Two centres can meet on one colour; the palette lists it once.
  int written = 0;
  for (std::size_t index : order) {
    const uint32_t colour = ColourOf(centres[index]);
    if (std::find(colours, colours + written, colour) == colours + written) colours[written++] = colour;
  }
  return written;
}

}  // namespace

PickedPalette PickColours(const uint8_t* pixels, std::size_t count, int wanted, uint32_t* colours) noexcept {
  PickedPalette picked;
  try {
    picked.count = Pick(pixels, count, wanted, colours);
  } catch (const std::bad_alloc&) {
    picked.out_of_memory = true;
  }
  return picked;
}

}  // namespace kest::host
