// Frames, weight maps and palettes made from a photo by fixed rules, so the
// kernel tests and the benchmark work on the same real pixels at any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imageio/whole_image.h"

namespace kest::imageio {

// `source` resampled to width x height by nearest neighbour: the same input
// gives the same bytes on every machine.
BgraImage ScaleNearest(const BgraImage& source, uint32_t width, uint32_t height);

// A weight map as large as `frame` in which every branch of the emboss tint
// occurs: in the first half of the pixels red is the pixel's brightness
// (green 255 - brightness, so a black pixel is left alone); in the second
// half red is 0 and green the brightness (so a white pixel is left alone).
std::vector<uint8_t> BrightnessMap(const BgraImage& frame);

// Up to `count` distinct colour numbers (0xRRGGBB) of `frame`, taken at a
// fixed stride through its pixels; fewer only if the frame has fewer.
std::vector<uint32_t> ColoursOf(const BgraImage& frame, std::size_t count);

}  // namespace kest::imageio
