// Pixel and palette layouts shared by the binding and the pixel loops.
#pragma once

#include <cstdint>

namespace kest {

// One pixel of a host buffer: byte 0 blue, 1 green, 2 red, 3 a fourth channel
// that no operation changes. Alignment 1, so a light userdata at any address
// is a valid Pixel*.
struct Pixel {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
  uint8_t fourth;
};
static_assert(sizeof(Pixel) == 4 && alignof(Pixel) == 1, "pixel is 4 packed bytes");

// One palette colour in the byte order of a pixel's first three bytes, so an
// entry is copied into a pixel byte for byte. Entries lie back to back.
struct PaletteEntry {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
};
static_assert(sizeof(PaletteEntry) == 3 && alignof(PaletteEntry) == 1, "entry is 3 packed bytes");

// Writes an entry's colour into bytes 0..2 of a pixel; byte 3 stays.
constexpr void PutEntry(Pixel* pixel, const PaletteEntry& entry) {
  pixel->blue = entry.blue;
  pixel->green = entry.green;
  pixel->red = entry.red;
}

// A read-only view of a palette, as the pixel loops take it.
struct PaletteView {
  const PaletteEntry* entries;
  int32_t count;
};

// Describes a host buffer; owns nothing.
struct PixelImage {
  Pixel* pixels;
  int32_t width;
  int32_t height;
};

// Wraps a 64-bit value to its low 32 bits as a signed number, without the
// implementation-defined narrowing of a plain cast.
constexpr int32_t WrapToInt32(uint64_t value) {
  const uint32_t low = static_cast<uint32_t>(value);
  return low <= 0x7FFFFFFFu ? static_cast<int32_t>(low)
                            : static_cast<int32_t>(low - 0x80000000u) - 0x7FFFFFFF - 1;
}

// width x height as a signed 32-bit product modulo 2^32; 0 or less means no
// pixels. Computed in unsigned arithmetic, so a wrapping product is defined.
constexpr int32_t PixelCount(int32_t width, int32_t height) {
  return WrapToInt32(static_cast<uint64_t>(static_cast<uint32_t>(width)) * static_cast<uint32_t>(height));
}

}  // namespace kest
