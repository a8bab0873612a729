// PNG files to and from pixel buffers in the module's layout (byte 0 blue,
// 1 green, 2 red, 3 alpha; rows top to bottom, no gap), with libpng's
// simplified API. Free of Lua: the host, the benchmark and the tests share it.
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

// Reads any PNG colour type and bit depth. On failure returns false and puts
// a one-line reason (naming the file) in `error`.
bool LoadPng(const std::string& path, BgraImage* image, std::string* error);

// Writes `pixels` (width * height * 4 bytes, BGRA) as an 8-bit RGBA PNG.
bool SavePng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* pixels,
             std::string* error);

}  // namespace kest::imageio
