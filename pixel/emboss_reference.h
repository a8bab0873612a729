// The emboss tint loop as the reference: plain scalar code that follows the
// documented rule step by step. Faster variants must produce the same bytes.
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

}  // namespace kest
