// A frame far larger than a fuzz input, made from the input's pixels, so
// that the loops the dispatch keeps for large frames (windows of lanes and
// segments, the answer blocks and their carry windows) meet what the fuzzer
// finds: every kernel set the CPU runs, through the dispatch and through the
// answer blocks directly, against the reference.
#pragma once

#include <cstdint>
#include <string>

#include "fuzz/call_plan.h"
#include "fuzz/lua_call.h"
#include "kest/pixel.h"

namespace kest::fuzz {

// How the frame is made, from a plan's `large_frame` (1 to kLargeFrameKinds).
struct LargeFrameShape {
  int32_t count;     // pixels
  int32_t stretch;   // each input pixel repeated this many times in a row
  uint32_t scatter;  // bits of each pixel flipped by a hash of its place
};

LargeFrameShape LargeFrameShapeOf(uint8_t large_frame);

// The frame made from `pixels` (the call's `built.count` input pixels) run
// as described above; empty, or what differed from the reference.
std::string CheckLargeFrame(const CallPlan& plan, const BuiltCall& built, const Pixel* pixels);

}  // namespace kest::fuzz
