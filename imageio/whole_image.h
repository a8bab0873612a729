// A whole image file read into, or written from, one vector of pixels in the
// module's layout (byte 0 blue, 1 green, 2 red, 3 alpha; rows top to bottom,
// no gap): the short form of image_file.h for the tests, the benchmark and
// the tools, which own their pixels and have no Lua to raise through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kest::imageio {

struct BgraImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes
};

// Reads a PNG (any colour type and bit depth) or a JPEG, told apart by the
// content. On failure returns false and puts a one-line reason, naming the
// file, in `error`.
bool LoadImageFile(const std::string& path, BgraImage* image, std::string* error);

// Writes `pixels` (width * height * 4 bytes) in the format the name's
// extension asks for (an 8-bit RGBA PNG, or a JPEG of quality 90), replacing
// any file of that name only once the new one is complete.
bool SaveImageFile(const std::string& path, uint32_t width, uint32_t height, const uint8_t* pixels,
                   std::string* error);

}  // namespace kest::imageio
