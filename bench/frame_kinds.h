// The kinds of frame scripts feed the module, made from the bundled photos
// or drawn by fixed rules, so every run measures the same bytes on every
// machine: a detailed photo (a mosaic of unscaled crops of several photos),
// flat art (a few flat colours, edges anti-aliased), and an interface
// screenshot (panels, gradients, anti-aliased text-like strokes).
#pragma once

#include <cstdint>
#include <string>

#include "imageio/whole_image.h"

namespace kest::bench {

// Tiles of 320 x 240 pixels, each an unscaled crop of one of the bundled
// photos (astronaut, chelsea, coffee, hubble_deep_field, rocket) at a place
// drawn from a fixed sequence. `assets` is the folder that holds them.
imageio::BgraImage MosaicFrame(const std::string& assets, uint32_t width, uint32_t height);

// A cartoon landscape: sky, sun, clouds, hills, a house and a tree in flat
// colours with dark outlines, each pixel the mean of 8 x 8 samples.
imageio::BgraImage FlatArtFrame(uint32_t width, uint32_t height);

// A desktop with a window: a gradient background, a title bar and buttons
// in gradients, flat panels and cards, and lines of glyph-like strokes
// blended by their coverage of 4 x 4 samples.
imageio::BgraImage InterfaceFrame(uint32_t width, uint32_t height);

}  // namespace kest::bench
