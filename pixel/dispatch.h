// The one place that decides which loop runs a call: by the kernel set the
// CPU allows, the palette's size, the buffers' overlap, and the scratch
// memory a loop needs. Every choice gives the reference loops' bytes.
//
// Nearest mode                         | scratch, freed before the call returns
//   1-47 entries: across pixels        | none
//   48-64: across pixels, pruned       | the entries in columns, 640 B (AVX2)
//   65-65535: the candidate grid       | cells 256 KiB, lists at most 2.5 MiB,
//                                      | the entries in columns (10 B each)
//   512-65535: remembering colours     | and 512 KiB of searched colours
//   more, or no memory: the reference  | none
// Carry mode
//   1-4 entries: the choice table      | none (AVX2; SSE4.1: the reference)
//   5-64: chains in lanes              | the entries in columns, 32 KiB window (AVX2)
//   5-65535: chains over segments      | 32 KiB window, the grid from 100 entries
//   no window: one chain               | the grid
//   more, or no grid: the reference    | none
// ColorEmboss: buffers that overlap other than exactly stay on the
// reference, whose pixel order decides what such a call reads.
#pragma once

#include <cstdint>

#include "kest/color.h"
#include "kest/pixel.h"
#include "pixel/kernel_set.h"

namespace kest {

void ReduceNearestWith(const KernelSet& set, PaletteView palette, PixelImage image);
void ReduceCarryWith(const KernelSet& set, PaletteView palette, PixelImage image);
void EmbossTintWith(const KernelSet& set, ColorNumber first, ColorNumber second, Pixel* image, const Pixel* map,
                    int32_t count);

}  // namespace kest
