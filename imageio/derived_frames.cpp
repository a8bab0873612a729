/*
 * Derives test data from a BGRA image using integer arithmetic alone, so results do not depend on
 * floating-point rounding. The three functions are independent of each other and leave their input
 * unchanged. They take four bytes per pixel, and ScaleNearest also relies on the source's width
 * and height matching its pixel data.
 */
#include "imageio/derived_frames.h"

#include <unordered_set>

namespace kest::imageio {
namespace {

// Bytes 0x10, 0x20, 0x30 (blue, green, red) give 0x302010. The fourth byte is left out, so pixels
// differing only there count as one colour.
uint32_t ColourAt(const BgraImage& frame, std::size_t k) {
  const uint8_t* p = &frame.pixels[4 * k];
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

}  // namespace

BgraImage ScaleNearest(const BgraImage& source, uint32_t width, uint32_t height) {
  BgraImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    // Since y < height, the result stays below source.height. From 4 rows to 2, rows 0 and 2 are
    // taken. The product is 64-bit so that it cannot wrap.
    const uint64_t sy = static_cast<uint64_t>(y) * source.height / height;
    for (uint32_t x = 0; x < width; ++x) {
      const uint64_t sx = static_cast<uint64_t>(x) * source.width / width;
      const uint8_t* from = &source.pixels[4 * (sy * source.width + sx)];
      uint8_t* to = &out.pixels[4 * (static_cast<std::size_t>(y) * width + x)];
      for (int i = 0; i < 4; ++i) to[i] = from[i];
    }
  }
  return out;
}

std::vector<uint8_t> BrightnessMap(const BgraImage& frame) {
  const std::size_t count = frame.pixels.size() / 4;
  std::vector<uint8_t> map(frame.pixels.size(), 0);
  for (std::size_t k = 0; k < count; ++k) {
    const uint8_t* p = &frame.pixels[4 * k];
    // The weights add up to 256, so white gives 255 * 256 >> 8 = 255 and the result fits a byte.
    const auto brightness = static_cast<uint8_t>((p[2] * 77 + p[1] * 150 + p[0] * 29) >> 8);
    uint8_t* m = &map[4 * k];
    // With an odd count the middle pixel falls in the second half: of 5 pixels, 0 and 1 are in the
    // first. Bytes not set here stay 0.
    if (k < count / 2) {
      m[2] = brightness;
      m[1] = static_cast<uint8_t>(255 - brightness);
    } else {
      m[1] = brightness;
    }
  }
  return map;
}

std::vector<uint32_t> ColoursOf(const BgraImage& frame, std::size_t count) {
  const std::size_t pixels = frame.pixels.size() / 4;
  std::vector<uint32_t> colours;
  std::unordered_set<uint32_t> seen;
  // A prime stride visits every pixel once before it repeats, unless the
  // pixel count is a multiple of it.
  constexpr std::size_t kStride = 1000003;
  // `i` limits the walk to one step per pixel. With 10 pixels the stride acts as 3, visiting 0, 3,
  // 6, 9, 2, 5 and so on. An empty frame ends the loop before the modulo could divide by zero.
  for (std::size_t i = 0, k = 0; i < pixels && colours.size() < count; ++i, k = (k + kStride) % pixels) {
    const uint32_t colour = ColourAt(frame, k);
    // The set only detects repeats; the vector keeps the order in which colours were met.
    if (seen.insert(colour).second) colours.push_back(colour);
  }
  return colours;
}

}  // namespace kest::imageio
