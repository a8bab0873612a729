// What the benchmark works on: the bundled photo at its own size and scaled,
// weight maps derived from it, and the bundled palettes. Loaded once; a
// missing asset ends the run with a message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/whole_image.h"
#include "kest/pixel.h"

namespace kest::bench {

struct Frame {
  imageio::BgraImage image;
  std::vector<uint8_t> map;  // imageio::BrightnessMap(image)
  int32_t count() const { return static_cast<int32_t>(image.width * image.height); }
};

// The bundled 1920 x 1080 photo.
const Frame& FullHdFrame();

// The photo scaled to width x height (kept for the rest of the run).
const Frame& FrameOfSize(uint32_t width, uint32_t height);

// The colours of assets/pal_<size>.hex (2, 16, 64 or 256 of them).
std::vector<uint32_t> BundledPalette(int size);

// assets/pal_mc_<image>_<size>.hex: Pillow's median cut of the image.
std::vector<uint32_t> MedianCutPalette(const std::string& image, int size);

// assets/<file> scaled to width x height (kept for the rest of the run).
const Frame& ImageFrame(const std::string& file, uint32_t width, uint32_t height);

// 1920 x 1080 pixels of uniform noise (a fixed sequence): every cell of the
// colour cube, few pixels in each.
const Frame& NoiseFrame();

// `size` distinct colours of the photo, for palette sizes the assets lack.
std::vector<uint32_t> PaletteFromPhoto(int size);

std::vector<PaletteEntry> EntriesOf(const std::vector<uint32_t>& colours);

}  // namespace kest::bench
