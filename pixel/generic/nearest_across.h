// The nearest mode across pixels, up to kAcrossPixelsMax entries, written
// once for every instruction set's step: two vectors of pixels a step, every
// entry tried, or none where all of them equal the last step's last pixel
// (runs in flat art and interfaces take that pixel's answer), whole pixels
// stored with byte 3 as it was loaded, and the last pixels short of a step
// through the reference search. Included inside the anonymous namespace of
// each instruction-set file, so every copy is compiled with that file's
// flags.
//
// A step type S gives:
//   S::kLanes                 pixels a vector
//   S::Vector                 kLanes pixels, one 32-bit lane each
//   S(palette, colours)       the entries made ready for the search;
//                             colours[j] is entry j's colour (ColorOf), and 0
//                             past the last entry
//   S::Load(at), S::Store(at, colours, own): colours' low 24 bits with
//                             byte 3 of own
//   S::Equal(first, second, last): every pixel of both vectors has the
//                             colour bits of `last`
//   S::Last(v)                v's last lane in every lane
//   S::ColourBits(v)          v's low 24 bits
//   step.Nearest(first, second, &first_out, &second_out): the entries'
//                             colours of the nearest entries
#pragma once

#include <cstdint>

#include "kest/pixel.h"
#include "pixel/generic/whole_pixels.h"
#include "pixel/kernel_limits.h"
#include "pixel/reduce_reference.h"

namespace kest {
namespace {

template <typename S>
void NearestAcrossInSteps(PaletteView palette, Pixel* pixels, int32_t count) {
  alignas(64) uint32_t colours[kAcrossPixelsMax] = {};
  for (int32_t j = 0; j < palette.count; ++j) colours[j] = ColorOf(palette.entries[j]);
  const S step(palette, colours);
  using Vector = typename S::Vector;
  constexpr int32_t kStep = 2 * S::kLanes;
  // The last step's last pixel (its colour bits; all ones before the first
  // step, which no colour matches) and its answer.
  Vector last_in = S::Splat(~uint32_t{0});
  Vector last_out = S::Splat(0);
  int32_t k = 0;
  for (; k + kStep <= count; k += kStep) {
    Pixel* at = pixels + k;
    const Vector first = S::Load(at);
    const Vector second = S::Load(at + S::kLanes);
    if (S::Equal(first, second, last_in)) {
      S::Store(at, last_out, first);
      S::Store(at + S::kLanes, last_out, second);
      continue;
    }
    Vector first_out;
    Vector second_out;
    step.Nearest(first, second, &first_out, &second_out);
    S::Store(at, first_out, first);
    S::Store(at + S::kLanes, second_out, second);
    last_in = S::Last(S::ColourBits(second));
    last_out = S::Last(second_out);
  }
  for (; k < count; ++k) {
    Pixel& p = pixels[k];
    PutEntry(&p, palette.entries[NearestEntry(palette, p.red, p.green, p.blue)]);
  }
}

}  // namespace
}  // namespace kest
