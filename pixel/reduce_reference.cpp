/*
 * Reduces pixels to palette colours in place by scanning the whole palette for each one. The plain
 * loop keeps nothing between pixels. The carry loop hands three channel errors down to the next
 * lower index, so its backward order shapes the result.
 */
#include "pixel/reduce_reference.h"

#include <cstdlib>

namespace kest {
namespace {

int Distance(const PaletteEntry& entry, int red, int green, int blue) {
  return std::abs(red - entry.red) + std::abs(green - entry.green) + std::abs(blue - entry.blue);
}

int ClampChannel(int value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

}  // namespace

int32_t NearestEntry(PaletteView palette, int red, int green, int blue) {
  int32_t best = 0;
  int best_distance = Distance(palette.entries[0], red, green, blue);
  for (int32_t j = 1; j < palette.count; ++j) {
    const int distance = Distance(palette.entries[j], red, green, blue);
    // Strict comparison keeps the lowest index on ties, which the vector variants must match.
    if (distance < best_distance) {
      best = j;
      best_distance = distance;
    }
  }
  return best;
}

void ReduceNearest(PaletteView palette, PixelImage image) {
  const int32_t count = PixelCount(image.width, image.height);
  for (int32_t k = count - 1; k >= 0; --k) {
    Pixel& pixel = image.pixels[k];
    PutEntry(&pixel, palette.entries[NearestEntry(palette, pixel.red, pixel.green, pixel.blue)]);
  }
}

void ReduceCarry(PaletteView palette, PixelImage image) {
  const int32_t count = PixelCount(image.width, image.height);
  int carry_red = 0;
  int carry_green = 0;
  int carry_blue = 0;
  for (int32_t k = count - 1; k >= 0; --k) {
    Pixel& pixel = image.pixels[k];
    const int red = pixel.red;
    const int green = pixel.green;
    const int blue = pixel.blue;
    const PaletteEntry& chosen =
        palette.entries[NearestEntry(palette, ClampChannel(red + carry_red),
                                     ClampChannel(green + carry_green), ClampChannel(blue + carry_blue))];
    // The incoming carry is left out, so errors stay within -255..255 and never pile up. With
    // greys 0 and 255, two pixels of 100 search as 100, then 200, leaving carries 100 and -155.
    carry_red = red - chosen.red;
    carry_green = green - chosen.green;
    carry_blue = blue - chosen.blue;
    PutEntry(&pixel, chosen);
  }
}

}  // namespace kest
