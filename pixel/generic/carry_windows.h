// The carry mode over a frame in windows of chains side by side, written
// once for every kernel set's chains: the window loop and the mend.
//
// Only a window's first chain knows the carry it receives; the others start
// from a guess, so that all run at once. Each is then mended in order from
// the carry its upper neighbour really passes on: walked again until a
// pixel comes out with the colour it already has, after which the carry it
// passes on is the same too (a pixel's own colour minus that colour), and
// so is everything after it. The mend is what makes the result exact; a
// good guess only makes it short. A window whose pixels mostly repeat the
// one before is walked by runs instead (carry_runs.h), and what is left
// below the last window in one chain, run by run.
//
// Included inside the anonymous namespace of each user, so each copy is
// compiled with that file's flags.
#pragma once

#include <cstdint>

#include "kest/pixel.h"
#include "pixel/generic/carry_runs.h"

namespace kest {
namespace {

// Walks a chain of `length` pixels again from its true incoming carry,
// `carry`: step t's pixel has colour own_at(t), was given colour_at(t), and
// give(t, colour) gives it another. Returns true once a pixel comes out as
// it was (from there on nothing changes); false when the walk reached the
// end, and then `carry` is what the chain really passes on.
template <typename Step, typename OwnAt, typename ColourAt, typename Give>
__attribute__((always_inline)) inline bool MendChain(Step& step, int32_t length, OwnAt own_at,
                                                     ColourAt colour_at, Give give, Carry* carry) {
  for (int32_t t = 0; t < length; ++t) {
    const uint32_t colour = step(own_at(t), carry);
    if (colour == colour_at(t)) return true;
    give(t, colour);
  }
  return false;
}

// Chains 1 .. chains - 1 of a window mended in order, chain 0 having
// started from the true carry; the accessors take (chain, step), and
// walked_out(c) is what chain c passed on as walked. Returns the carry the
// window really passes on. kByRuns: each chain mended over its runs
// (MendChainByRuns, carry_runs.h), for windows whose chains meet runs.
template <bool kByRuns = false, typename Step, typename OwnAt, typename ColourAt, typename Give,
          typename WalkedOut>
__attribute__((always_inline)) inline Carry MendChains(Step& step, int chains, int32_t length, OwnAt own_at,
                                                       ColourAt colour_at, Give give, WalkedOut walked_out) {
  Carry passed = walked_out(0);
  for (int c = 1; c < chains; ++c) {
    Carry mended = passed;
    const auto own = [&](int32_t t) { return own_at(c, t); };
    const auto was = [&](int32_t t) { return colour_at(c, t); };
    const auto put = [&](int32_t t, uint32_t colour) { give(c, t, colour); };
    bool agreed;
    if constexpr (kByRuns) {
      agreed = MendChainByRuns(step, length, own, was, put, &mended);
    } else {
      agreed = MendChain(step, length, own, was, put, &mended);
    }
    passed = agreed ? walked_out(c) : mended;
  }
  return passed;
}

// A window of pixels walked in one chain, run by run: the default for
// chains whose windows have no lanes to lay runs out in.
template <typename Step>
int32_t ChainWindowByRuns(Step& step, Pixel* pixels, int32_t top, int32_t size, Carry* carry) {
  *carry = WalkChainByRuns(step, pixels, top, top - size, *carry);
  return top - size;
}

// The frame from its last pixel down, window by window. `windows` gives:
//   int32_t Size(int32_t top): how many pixels below `top` its next window
//     takes, 0 when too few are left for one;
//   Carry Walk(int32_t top, int32_t size, Carry carry): that window's pixels
//     rewritten from `carry`, chains side by side and mended; returns what
//     it passes on;
//   int32_t ByRuns(int32_t top, int32_t size, Carry* carry): the same for a
//     window whose pixels mostly repeat, by runs; returns the next top.
// `step` is one pixel of a chain: its colour with the carry added, looked
// up; it returns the colour chosen (0xRRGGBB) and passes the carry on.
template <typename Windows, typename Step>
void CarryInWindows(Windows& windows, Step& step, Pixel* pixels, int32_t count) {
  Carry carry{0, 0, 0};
  int32_t top = count;  // pixels top .. count - 1 are done
  for (int32_t size = windows.Size(top); size > 0; size = windows.Size(top)) {
    if (RunsPay(pixels, top, size)) {
      top = windows.ByRuns(top, size, &carry);
    } else {
      carry = windows.Walk(top, size, carry);
      top -= size;
    }
  }
  WalkChainByRuns(step, pixels, top, 0, carry);
}

}  // namespace
}  // namespace kest
