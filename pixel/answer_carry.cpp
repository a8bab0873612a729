// The carry mode through the answer blocks: windows of kAnswerLanes
// segments, each lane walking its own segment in the set's vector lanes
// (AnswerCarryRun), then mended from the carry its upper neighbour really
// passes on (pixel/generic/carry_windows.h). See answer_blocks.h.
//
// A window is laid out step by step (step t of lane c at [t * kAnswerLanes
// + c]). Before its own walk, each lane after the first walks the last
// kLeadSteps pixels of the segment above it from no carry: chains forget
// where they started within a few pixels, so the lane usually enters its
// own segment with the carry it would have had, and its mend is short.
// Lane 0 enters with the window's true carry. A window whose pixels mostly
// repeat is laid out by runs (pixel/generic/carry_runs.h).
#include <algorithm>
#include <cstring>

#include "pixel/answer_cells.h"
#include "pixel/generic/answer_lookup.h"
#include "pixel/generic/carry_runs.h"
#include "pixel/generic/carry_windows.h"
#include "pixel/generic/lane_layout.h"

namespace kest {
namespace {

constexpr int32_t kAnswerWindow = kAnswerLanes * kAnswerLaneSegment;
constexpr int32_t kAnswerLaneSegmentMin = 64;
// Steps each lane walks of the segment above its own before its own: on the
// bundled photo and the detailed mosaic 128 took 3% less time than 512 (the
// mends grow by a few hundred pixels a frame) and 1024 7% more.
constexpr int32_t kLeadSteps = 128;
constexpr int32_t kRunsWindowPixels = 1 << 17;

// One pixel of a chain, as the reference takes it: `own` with `carry` added,
// clamped, looked up; `carry` becomes what the pixel passes on. Returns the
// colour chosen (0xRRGGBB).
inline uint32_t CarryStep(AnswerState& s, uint32_t own, Carry& carry) {
  const int r = static_cast<int>(own >> 16 & 0xFF);
  const int g = static_cast<int>(own >> 8 & 0xFF);
  const int b = static_cast<int>(own & 0xFF);
  const uint32_t split = SplitColour(s, r + carry.red, g + carry.green, b + carry.blue);
  const uint32_t slot = s.cells[split >> 16];
  const uint32_t colour = __builtin_expect(slot >= kAnswerCellPending, 0)
                              ? ColourOfNewCell(s, split)
                              : AnswerColour(s.region, slot, split & 0xFFFF);
  carry.red = r - static_cast<int>(colour >> 16 & 0xFF);
  carry.green = g - static_cast<int>(colour >> 8 & 0xFF);
  carry.blue = b - static_cast<int>(colour & 0xFF);
  return colour;
}

// One window: kAnswerLanes segments of `length` pixels, step t of lane c
// being pixel first - (c * length + t) (LaneSteps). Segments are not a
// multiple of 4 KiB apart: the lanes' loads and stores would fall in the
// same few sets of the L1 cache and evict each other. The lanes' start,
// walk and mend below are always inlined into CarryWindows: as calls of
// their own they made the carry mode slower.
using LaneWindow = LaneSteps;

inline Carry LaneCarry(const AnswerLanes& lanes, int c) {
  return Carry{lanes.carry_red[c], lanes.carry_green[c], lanes.carry_blue[c]};
}

inline void SetLaneCarry(AnswerLanes* lanes, int c, const Carry& carry) {
  lanes->carry_red[c] = carry.red;
  lanes->carry_green[c] = carry.green;
  lanes->carry_blue[c] = carry.blue;
}

// Every lane's chain over `steps` steps of `lanes`, from the carries they
// hold: the set's run as far as it goes, the steps it leaves lane by lane.
__attribute__((always_inline)) inline void WalkLanes(AnswerState& s, AnswerCarryRun run,
                                                     const AnswerLookup& lookup, AnswerLanes* lanes,
                                                     int32_t steps) {
  for (int32_t t = 0; t < steps;) {
    t = run(lookup, lanes, t, steps);
    if (t == steps) break;
    for (int c = 0; c < kAnswerLanes; ++c) {
      Carry lane = LaneCarry(*lanes, c);
      const int32_t i = t * kAnswerLanes + c;
      lanes->colours[i] = CarryStep(s, lanes->originals[i], lane);
      SetLaneCarry(lanes, c, lane);
    }
    ++t;
  }
}

// The lanes' carries into the window: lane 0's the true one, each other's
// from the last `lead` steps of the lane above walked from no carry. Read
// one element early, the rows give lane c the steps of lane c - 1 (lane 0
// gets lane 15's, unused); what they write is written again by the walk.
__attribute__((always_inline)) inline void StartLanes(AnswerState& s, AnswerCarryRun run,
                                                      const AnswerLookup& lookup, uint32_t* originals,
                                                      uint32_t* colours, int32_t length, const Carry& carry,
                                                      AnswerLanes* lanes) {
  const int32_t lead = std::min(kLeadSteps, length - 1);
  const int32_t shift = (length - lead) * kAnswerLanes - 1;
  AnswerLanes early{originals + shift, colours + shift, {}, {}, {}};
  WalkLanes(s, run, lookup, &early, lead);
  *lanes = AnswerLanes{originals, colours, {}, {}, {}};
  for (int c = 1; c < kAnswerLanes; ++c) SetLaneCarry(lanes, c, LaneCarry(early, c));
  SetLaneCarry(lanes, 0, carry);
}

// Lanes 1 and on mended in order from the carry the lane before really
// passes on; returns the carry the window passes on.
template <typename Step>
__attribute__((always_inline)) inline Carry MendLanes(Step& step, const AnswerLanes& lanes, int32_t length) {
  const uint32_t* originals = lanes.originals;
  uint32_t* colours = lanes.colours;
  return MendChains(
      step, kAnswerLanes, length, [&](int c, int32_t t) { return originals[t * kAnswerLanes + c]; },
      [&](int c, int32_t t) { return colours[t * kAnswerLanes + c]; },
      [&](int c, int32_t t, uint32_t colour) { colours[t * kAnswerLanes + c] = colour; },
      [&](int c) { return LaneCarry(lanes, c); });
}

// The frame's windows through the blocks, for CarryInWindows.
template <typename Step>
struct AnswerWindows {
  AnswerState& s;
  AnswerCarryRun run;
  Step& step;
  uint32_t* originals;
  uint32_t* colours;
  Pixel* pixels;
  AnswerLookup lookup{s.cells, s.region, nullptr};
  AnswerLanes lanes{originals, colours, {}, {}, {}};

  int32_t Size(int32_t top) const {
    const int32_t length = std::min(kAnswerLaneSegment, top / kAnswerLanes);
    return length >= kAnswerLaneSegmentMin ? kAnswerLanes * length : 0;
  }

  Carry Walk(int32_t top, int32_t size, Carry carry) {
    const LaneWindow window{pixels + top - 1, size / kAnswerLanes};
    LayOutLanes<kAnswerLanes>(window, originals);
    StartLanes(s, run, lookup, originals, colours, window.length, carry, &lanes);
    WalkLanes(s, run, lookup, &lanes, window.length);
    carry = MendLanes(step, lanes, window.length);
    WriteLanes<kAnswerLanes>(window, originals, colours);
    return carry;
  }

  // Runs, each by its kept pixels, from at most kRunsWindowPixels of the
  // frame, which then are still in the cache when the window is written. A
  // stretch too short for the lanes walks in one chain.
  int32_t ByRuns(int32_t top, int32_t, Carry* carry) {
    int32_t taken = 0;
    const int32_t bottom =
        LayOutRuns<1>(pixels, top, std::max(0, top - kRunsWindowPixels), kAnswerWindow, colours, &taken);
    const int32_t steps = (taken + kAnswerLanes - 1) / kAnswerLanes;
    if (steps < kAnswerLaneSegmentMin) {
      *carry = WalkChainByRuns(step, pixels, top, bottom, *carry);
      return bottom;
    }
    PlaceInLanes<kAnswerLanes>(colours, taken, steps, originals);
    StartLanes(s, run, lookup, originals, colours, steps, *carry, &lanes);
    WalkLanes(s, run, lookup, &lanes, steps);
    MendLanes(step, lanes, steps);
    *carry = ExpandRuns<kAnswerLanes>(step, pixels, top, steps, taken, originals, colours);
    return bottom;
  }
};

}  // namespace

void CarryWindows(AnswerState& s, AnswerCarryRun run, uint32_t* originals, uint32_t* colours, Pixel* pixels,
                  int32_t count) {
  auto step = [&s](uint32_t own, Carry* carry) { return CarryStep(s, own, *carry); };
  static_assert(kAnswerWindow >= kAnswerLanes * kAnswerLaneSegmentMin,
                "a window holds the shortest segments");
  AnswerWindows<decltype(step)> windows{s, run, step, originals, colours, pixels};
  CarryInWindows(windows, step, pixels, count);
}

}  // namespace kest
