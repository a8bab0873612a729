// The one place that decides which loop runs a call: by the kernel set the
// CPU allows, the palette's size, the frame, the buffers' overlap, and the
// scratch memory a loop needs. Every choice gives the reference loops' bytes.
// The scalar set runs the reference loops alone; the table is for the
// vector sets (SSE4.1, AVX2).
//
// Nearest mode                         | scratch, freed before the call returns
//   32 entries or more and 65536       | the answer blocks (pixel/answer_blocks.h):
//     pixels or more (beyond 65535     | under 8 MiB in all, whatever the frame
//     entries, 64 pixels or more): the |
//     answer blocks, their lookups     |
//     with pext where it is fast       |
//   1-47 entries: across pixels        | none
//   48-64: across pixels, pruned       | the entries in columns, 640 B (AVX2)
//   65-65535: the candidate grid       | cells 256 KiB, lists at most 2.5 MiB,
//                                      | the entries in columns (10 B each)
//   512-65535: remembering colours     | and 512 KiB of searched colours
//   more, or no memory: the reference  | none
// Carry mode
//   as the nearest mode (AVX2: from 48 | as in the nearest mode, a window of
//     entries on): the answer blocks   | 16 x 4160 pixels and their colours
//                                      | (520 KiB) included
//   1-4 entries: the choice table      | none (AVX2; SSE4.1: the reference)
//   5-64: chains in lanes              | the entries in columns, 32 KiB window (AVX2)
//   5-65535: chains over segments      | 32 KiB window, the grid from 100 entries
//   no window: one chain               | the grid
//   more, or no grid: the reference    | none
// The answer blocks take every frame of those sizes, noise included; only
// when their memory cannot be had do they return with no pixel touched, and
// the rows below them run. Their memory is freed before the next path takes
// its own, so a call holds at most 8 MiB of scratch, all of it from
// AllocateKernelScratch (pixel/kernel_scratch.h).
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
void EmbossTintWith(const KernelSet& set, ColorNumber first, ColorNumber second, Pixel* image,
                    const Pixel* map, int32_t count);

}  // namespace kest
