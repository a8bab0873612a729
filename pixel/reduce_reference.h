// The palette reduction loops. These are the reference: plain scalar code
// that follows the documented algorithm step by step. Faster variants must
// produce the same bytes.
#pragma once

#include <cstdint>

#include "kest/pixel.h"

namespace kest {

// Index of the entry at the least sum of absolute channel differences from
// (red, green, blue); of several at the same distance, the lowest index.
// The palette must have at least one entry.
int32_t NearestEntry(PaletteView palette, int red, int green, int blue);

// Each pixel on its own to its nearest entry, walking from the last pixel to
// the first. Writes bytes 0..2 of each pixel only.
void ReduceNearest(PaletteView palette, PixelImage image);

// Like ReduceNearest, but each pixel is searched with the error of the pixel
// after it (processed just before) added, clamped to 0..255; the error passed
// on is the pixel's own colour minus its chosen entry.
void ReduceCarry(PaletteView palette, PixelImage image);

}  // namespace kest
