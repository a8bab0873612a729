// The carry mode's walk over tables of choices (palettes of up to
// kChoiceTableMax entries), written once for every kernel set's tables.
//
// A pixel's choice depends only on its own colour and its neighbour's own
// colour and choice, so the set's vector code works out, for a step of
// pixels, each pixel's choice under every choice its neighbour may make: a
// 16-bit table per pixel holding, at bit 4c, 4 times the pixel's choice when
// its neighbour chose c. What is left is one shift and mask a pixel, but in a
// chain, each waiting on the one before: one chain alone is bound by that
// wait. So a window's pixels are walked in kChoiceChains chains side by side,
// all but the first from a guess (the neighbour chose entry 0), and each is
// then mended in order from the choice its upper neighbour really made:
// walked again until a pixel's choice comes out as it was, after which
// everything is as it was too. The mend is what makes the result exact.
//
// Included inside the anonymous namespace of each user, so each copy is
// compiled with that file's flags.
#pragma once

#include <cstdint>

#include "kest/pixel.h"
#include "pixel/generic/carry_plain_head.h"
#include "pixel/generic/whole_pixels.h"
#include "pixel/kernel_limits.h"
#include "pixel/reduce_reference.h"

namespace kest {
namespace {

constexpr int kChoiceChains = 8;
constexpr int32_t kChoiceChainLength = 512;  // a multiple of every set's step
constexpr int32_t kChoiceWindow = kChoiceChains * kChoiceChainLength;

// Pixels k - 1 down to the last whole step of `Tables::kStep` pixels above
// pixels[0] rewritten, each taking the carry of the pixel after it.
// `*shift` is 4 times the choice of pixels[k] and `*above` its colour as it
// was read; both are left as they are for the pixel the walk stopped at,
// whose index is returned. `tables_of` gives:
//   tables_of(step, above, tables): the tables of the kStep pixels from `step`
//     on, in pixel order, `above` being the colour as read of the pixel
//     after them;
//   Put(pixels, shifts, count): pixels[p] given the entry of shift
//     shifts[p], byte 3 as it was, for a count of whole steps.
template <typename Tables>
int32_t WalkChoiceTables(Tables& tables_of, Pixel* pixels, int32_t k, uint32_t* above, uint32_t* shift) {
  constexpr int32_t kStep = Tables::kStep;
  static_assert(kChoiceChainLength % kStep == 0, "a chain is whole steps");
  uint16_t tables[kChoiceWindow];
  uint8_t shifts[kChoiceWindow];
  uint32_t next_own = *above;
  uint32_t s = *shift;
  for (; k >= kChoiceWindow; k -= kChoiceWindow) {
    Pixel* window = pixels + (k - kChoiceWindow);
    // Every table before any pixel is rewritten, so each step reads its
    // neighbours as they were.
    for (int32_t p = kChoiceWindow - kStep; p >= 0; p -= kStep) {
      tables_of(window + p, p + kStep < kChoiceWindow ? LoadPixel(window + p + kStep) : next_own, tables + p);
    }
    // Chain j takes the window's pixels from (kChoiceChains - 1 - j) *
    // kChoiceChainLength on, chain 0 the top ones.
    uint32_t chain[kChoiceChains];
    chain[0] = s;
    for (int j = 1; j < kChoiceChains; ++j) chain[j] = 0;
    // The chains unrolled, so that each stays in a register.
    for (int32_t t = kChoiceChainLength - 1; t >= 0; --t) {
#pragma GCC unroll 8
      for (int j = 0; j < kChoiceChains; ++j) {
        const int32_t p = (kChoiceChains - 1 - j) * kChoiceChainLength + t;
        chain[j] = (tables[p] >> chain[j]) & 15u;
        shifts[p] = static_cast<uint8_t>(chain[j]);
      }
    }
    for (int j = 1; j < kChoiceChains; ++j) {
      const int32_t bottom = (kChoiceChains - 1 - j) * kChoiceChainLength;
      uint32_t truth = shifts[bottom + kChoiceChainLength];  // the upper chain's last, mended
      if (truth == 0) continue;                              // the guess was right
      for (int32_t p = bottom + kChoiceChainLength - 1; p >= bottom; --p) {
        truth = (tables[p] >> truth) & 15u;
        if (truth == shifts[p]) break;
        shifts[p] = static_cast<uint8_t>(truth);
      }
    }
    s = shifts[0];
    next_own = LoadPixel(window);
    tables_of.Put(window, shifts, kChoiceWindow);
  }
  // What is left, a step at a time in one chain.
  for (; k >= kStep; k -= kStep) {
    Pixel* step = pixels + (k - kStep);
    tables_of(step, next_own, tables);
    next_own = LoadPixel(step);
    for (int32_t i = kStep - 1; i >= 0; --i) {
      s = (tables[i] >> s) & 15u;
      shifts[i] = static_cast<uint8_t>(s);
    }
    tables_of.Put(step, shifts, kStep);
  }
  *above = next_own;
  *shift = s;
  return k;
}

template <typename Tables>
void WalkChoiceTablesOf(PaletteView palette, Pixel* pixels, int32_t* k, uint32_t* above, uint32_t* shift) {
  Tables tables(palette);
  *k = WalkChoiceTables(tables, pixels, *k, above, shift);
}

// The carry mode over a whole frame by a set's tables: `SetTables<kCount>`
// built from a palette of kCount entries (kChoiceTableMax standing for every
// size from there), one instance a palette size so that its loops over the
// entries unroll. The last pixel, which receives no carry, is searched on its
// own; what the windows and steps leave at the frame's start goes through the
// plain chain.
template <template <int> class SetTables>
void CarryByChoiceTables(PaletteView palette, Pixel* pixels, int32_t count) {
  int32_t k = count - 1;
  uint32_t above = LoadPixel(pixels + k);
  const int32_t choice = NearestEntry(palette, pixels[k].red, pixels[k].green, pixels[k].blue);
  PutEntry(pixels + k, palette.entries[choice]);
  uint32_t shift = 4 * static_cast<uint32_t>(choice);
  switch (palette.count) {
    case 1:
      WalkChoiceTablesOf<SetTables<1>>(palette, pixels, &k, &above, &shift);
      break;
    case 2:
      WalkChoiceTablesOf<SetTables<2>>(palette, pixels, &k, &above, &shift);
      break;
    case 3:
      WalkChoiceTablesOf<SetTables<3>>(palette, pixels, &k, &above, &shift);
      break;
    default:
      WalkChoiceTablesOf<SetTables<kChoiceTableMax>>(palette, pixels, &k, &above, &shift);
      break;
  }
  CarryPlainHead(palette, pixels, k, static_cast<int32_t>(shift >> 2), above);
}

}  // namespace
}  // namespace kest
