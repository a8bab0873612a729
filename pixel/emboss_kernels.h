// The emboss tint loops. EmbossTint is the reference: plain scalar code that follows
// the documented algorithm step by step. Faster variants must produce the
// same bytes.
#pragma once

#include <cstdint>

#include "kest/color.h"
#include "kest/pixel.h"

namespace kest {

// Tints pixels count-1 down to 0 of `image` under `map`: a map red above 0
// weighs toward `first`, else a map green below 255 weighs toward `second`
// by 255 minus it. The buffers may be the same or overlap; each map pixel is
// read before its image pixel is written. Byte 3 is never written.
void EmbossTint(ColorNumber first, ColorNumber second, Pixel* image, const Pixel* map, int32_t count);

// The same bytes with vectors, for separate or identical buffers only (an
// other overlap needs the reference's pixel order). They store whole steps
// of pixels, so byte 3 and the pixels a map leaves alone are written back
// with the values they had; nothing outside the count pixels is read or
// written. Built on x86 alone, each in a file of its own compiled for its
// instruction set; call one only when DetectCpuLevel() reports that set.
void EmbossTintSse41(ColorNumber first, ColorNumber second, Pixel* image, const Pixel* map, int32_t count);
void EmbossTintAvx2(ColorNumber first, ColorNumber second, Pixel* image, const Pixel* map, int32_t count);

}  // namespace kest
