// The one place that decides which loop runs a call: by the kernel set the
// CPU allows, the palette's size, the frame's size and the colour cells a
// sample of its pixels falls in, the buffers' overlap, and the scratch
// memory a loop needs. Every choice gives the reference loops' bytes. The
// scalar set runs the reference loops alone; the table is for the vector
// sets (SSE4.1, AVX2). Its rows, first that fits first (kTable in
// dispatch.cpp; a row whose loop the set lacks, or whose memory cannot be
// had, passes the call on with no pixel touched):
//
// Frames by the cells of SampledCells (of 4096 pixels): flat at most 128
// (flat art 12-49, interfaces 18-102), gathered at most 640 (the bundled
// photo 219-624), detailed at most 2048 (detailed photos 694-1249, noise
// about 3840 is not), busy above 128, noise above 2048.
//
// Nearest mode     entries    pixels     frame      loop
//   1              65-16383   2^16 on    noise      the answer blocks, every cell packed
//   2              16-19      2^16 on    flat       across pixels (AVX-512 only)
//   3              16-64      2^16 on    flat       the answer blocks
//   4              32-64      2^16 on    gathered   the answer blocks
//   5              48-64      2^18 on    detailed   the answer blocks
//   6              32-64      2^20 on    detailed   the answer blocks
//   7              1-64                             across pixels
//   8              65-4095    2^16 on               the answer blocks
//   9              4096-16383 2^16 on    busy       the answer blocks
//  10              16384-32767 2^16 on   busy, detailed  the answer blocks
//  11              4096-32767 2^20 on    flat       the answer blocks
//  12              32768-65535 2^20 on   busy, gathered  the answer blocks
//  13              65536 on   64 on                 the answer blocks
//  14              512-65535             flat       the candidate grid, remembering
//  15              32768-65535                      the candidate grid, remembering
//  16              65-65535                         the candidate grid
//  17              any                              the reference
// Carry mode
//   1              2-4        2^16 on    flat       chains in lanes (AVX2, AVX-512)
//   2              1-4                              the choice table (AVX2)
//   3              1-4                              the reference
//   4              32-64      2^20 on               chains in lanes (AVX-512 only)
//   5              32-64      2^16 on    flat       the answer blocks
//   6              48-64      2^20 on    gathered   the answer blocks
//   7              48-64      2^22 on    detailed   the answer blocks
//   8              5-64                             chains in lanes (AVX2, AVX-512)
//   9              32-16383   2^16 on               the answer blocks
//  10              16384-65535 2^18 on    detailed   the answer blocks
//  11              65536 on   64 on                 the answer blocks
//  12              100-65535                        chains over segments, through the grid
//  13              5-99                             chains over segments, every entry
//  14              any                              the reference
//
// Why each row is where it is (AMD EPYC, avx2 set, each loop called directly
// on the same frames side by side, best of 3-9 calls; docs/performance.md
// "Which loop runs" has the figures):
// - up to 64 entries a vector of pixels that tries every entry beats the
//   answer blocks on noise at every size (2-40x), on detailed photos below
//   49 entries under a megapixel, and below 16 entries on every frame; the
//   blocks win on flat frames from 16 entries (1.2-5x), on the bundled
//   photo from 32 (1.7-8x), on detailed photos from 48 entries and 2^18
//   pixels and from 32 and 2^20 (1.2-2x). The carry mode's lanes beat its
//   blocks but on flat frames from 32 entries (3-10x), on gathered ones
//   at 1080p from 48, and on detailed ones at 4K from 48 (64 entries: 54
//   against 79 ms); the AVX-512 set's 32 chains beat the blocks from 32
//   entries on every frame kind at 1080p and 4K (the bundled photo, 48
//   entries: 8.1 against 17.8 ms; the detailed photo at 4K, 64: 30 against
//   45; flat art, 32: 1.9 against 2.7), so its row comes first there;
// - from 2 to 4 entries the lanes beat the choice table on flat frames
//   from 2^16 pixels (1080p, both sets, palettes median cut or black and
//   white and primaries: 0.23-0.97 of its time, the interface at 2 entries
//   with AVX-512 1.08; 256x256 crops 0.25-0.80; below 2^16 the table's
//   fixed cost is smaller); on photos they win with the photo's own
//   colours (0.55-1.05) but lose with black and white on the bundled photo
//   (3.95 against 1.99 ms), so busy frames keep the table;
// - the AVX-512 set's loop across pixels (32 a step) beats the nearest
//   mode's blocks on flat frames to 19 entries at every size from 2^16
//   pixels (the interface at 1080p, 16 entries: 0.64 against 0.69 ms;
//   256x256: 0.020 against 0.051; flat art at 1080p: 0.28 against 0.31),
//   and loses from 20 on the interface at 1080p (0.73 against 0.69);
// - on noise the nearest mode's blocks pack every cell from the start:
//   byte blocks, the fastest lookups on photos, would take the region's
//   share before most of noise's cells are met and leave the rest searched
//   colour by colour, and the smaller packed blocks miss the caches less
//   (1080p noise, 256 entries: 12.6 against 32 ms; 4096: 40 against 120;
//   16383: 0.73 against 0.99 s);
// - the nearest mode's blocks have a fixed cost that grows with the
//   palette (box lists over every entry) and crowded cells: from 4096
//   entries the grid is faster on flat frames below a megapixel; from
//   16385 on noise too; from 32768 on nearly every frame measured (noise
//   6-13x, detailed photos 1.7-2.6x at 65535 entries) but gathered frames
//   from a megapixel (the bundled photo at 1080p, 65535 entries: 0.20 s
//   against 1.7 s). The carry mode
//   spreads a flat frame's colours over many cells: its blocks beat the
//   segments on every frame but noise at 1080p to 32768 entries, and lose
//   from 16384 entries below 2^18 pixels and from 32768 on noise (3-10x);
//   from 2^18 pixels they beat them to 65535 entries (the bundled photo at
//   1080p, 65535 entries: 0.30 s against 7.8 s);
// - the grid remembers the colours it searched on flat frames from 512
//   entries and on every frame from 32768, where they repeat enough.
//
// Scratch, freed before the call returns, all of it from
// AllocateKernelScratch (pixel/kernel_scratch.h): the answer blocks under
// 8 MiB in all (the carry mode's window of 16 x 4160 pixels included); the
// candidate grid 256 KiB of cells, lists at most 2.5 MiB and 10 B an
// entry, with 512 KiB of remembered colours; the lanes 10 B an
// entry, the lanes and segments a 62 KiB window. Each row frees its
// memory before the next one takes its own, so a call holds at most 8 MiB.
// ColorEmboss: buffers that overlap other than exactly stay on the
// reference, whose pixel order decides what such a call reads.
#pragma once

#include <cstdint>

#include "kest/color.h"
#include "kest/pixel.h"
#include "pixel/kernel_set.h"

namespace kest {

// The pixels a frame's sample takes (or all of them, when fewer).
constexpr int32_t kDispatchSample = 4096;

// How many of the cells of pixel/colour_cells.h an evenly spread sample of
// the `count` pixels falls in: pixel i * count / kDispatchSample for each i
// below kDispatchSample (every pixel of a smaller frame). A few
// microseconds.
int32_t SampledCells(const Pixel* pixels, int32_t count);

void ReduceNearestWith(const KernelSet& set, PaletteView palette, PixelImage image);
void ReduceCarryWith(const KernelSet& set, PaletteView palette, PixelImage image);
void EmbossTintWith(const KernelSet& set, ColorNumber first, ColorNumber second, Pixel* image,
                    const Pixel* map, int32_t count);

}  // namespace kest
