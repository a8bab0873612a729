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

// The kinds of frame the kind rows measure (bench/frame_kinds.h), by name.
// `photo`: a photograph, where Pillow's quantize is timed beside kest;
// `in_table`: a kind of the frame-kind table (the others serve the rows at
// the dispatch's edges alone).
struct FrameKind {
  std::string name;   // "mosaic-1080p": in benchmark names and asset names
  std::string title;  // "detailed photo 1920×1080"
  uint32_t width;
  uint32_t height;
  bool photo;
  bool in_table;
};
const std::vector<FrameKind>& FrameKinds();

// The frame of a kind of FrameKinds() (made once, kept for the run).
const Frame& KindFrame(const std::string& name);

// Writes each kind's frame as folder/<name>.png; false (and a message) if
// one cannot be written.
bool WriteKindFrames(const std::string& folder);

// assets/pal_mc_<name>_<size>.hex: Pillow's median cut of the kind's frame
// (`./dev bench --median-cut` makes them again).
std::vector<uint32_t> KindMedianCut(const std::string& name, int size);

// `size` distinct colours of the kind's frame, and, where it has fewer,
// colours from a fixed sequence to make up the number.
std::vector<uint32_t> KindColours(const std::string& name, int size);

}  // namespace kest::bench
