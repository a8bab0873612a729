#include "imageio/png_io.h"

#include <png.h>

#include <cstring>

namespace kest::imageio {

bool LoadPng(const std::string& path, BgraImage* image, std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    *error = path + ": " + png.message;
    return false;
  }
  png.format = PNG_FORMAT_BGRA;
  const std::size_t size = PNG_IMAGE_SIZE(png);
  image->pixels.assign(size, 0);
  if (png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr) == 0) {
    *error = path + ": " + png.message;
    png_image_free(&png);
    return false;
  }
  image->width = png.width;
  image->height = png.height;
  return true;
}

bool SavePng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* pixels,
             std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = width;
  png.height = height;
  png.format = PNG_FORMAT_BGRA;
  if (png_image_write_to_file(&png, path.c_str(), 0, pixels, 0, nullptr) == 0) {
    *error = path + ": " + png.message;
    return false;
  }
  return true;
}

}  // namespace kest::imageio
