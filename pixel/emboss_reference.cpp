/*
 * Blends each pixel's three colours toward one of two tints, with the map pixel choosing tint and
 * weight.
 */
#include "pixel/emboss_reference.h"

namespace kest {
namespace {

// The weights sum to 255, so the result stays within 0..255, rounded down: value 10, target 200,
// weight 51 gives 12240 / 255 = 48.
uint8_t Blend(int value, int target, int weight) {
  return static_cast<uint8_t>((value * (255 - weight) + target * weight) / 255);
}

}  // namespace

void EmbossTint(ColorNumber first, ColorNumber second, Pixel* image, const Pixel* map, int32_t count) {
  // With overlapping buffers, a write here can change map pixels read later, so the descending
  // order affects the result.
  for (int32_t k = count - 1; k >= 0; --k) {
    const int map_red = map[k].red;
    const int map_green = map[k].green;
    const int red = image[k].red;
    const int green = image[k].green;
    const int blue = image[k].blue;
    int weight;
    ColorNumber target;
    if (map_red != 0) {
      weight = map_red;
      target = first;
    } else if (map_green == 255) {
      continue;
    } else {
      weight = 255 - map_green;
      target = second;
    }
    image[k].red = Blend(red, RedOf(target), weight);
    image[k].green = Blend(green, GreenOf(target), weight);
    image[k].blue = Blend(blue, BlueOf(target), weight);
  }
}

}  // namespace kest
