/*
 * Reads and writes PNG with libpng's png_image calls, on a FILE the caller keeps. Both readers go
 * through Begin, which parses the header; the size reader stops there, while the pixel reader
 * compares the size, picks the output layout and finishes the decode. Failures come back as return
 * values with libpng's message copied into the outcome.
 */
#include "imageio/png_file.h"

#include <png.h>

#include <cstring>

namespace kest::imageio {
namespace {

constexpr ImageFormat kPng = ImageFormat::kPng;

// Starts reading; on failure the image is already freed.
ImageOutcome Begin(std::FILE* file, png_image* png) {
  std::memset(png, 0, sizeof *png);
  png->version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_stdio(png, file) == 0) {
    // A header that fails with the stream at its end was cut short; otherwise its contents were
    // rejected.
    const ImageFault fault = std::feof(file) ? ImageFault::kTruncated : ImageFault::kBadHeader;
    // Fault copies the message, so the outcome stays valid after `png` is gone.
    const ImageOutcome outcome = Fault(fault, kPng, 0, png->message);
    png_image_free(png);
    return outcome;
  }
  return Success(kPng);
}

}  // namespace

ImageOutcome ReadPngSize(std::FILE* file, ImageSize* size) {
  png_image png;
  const ImageOutcome outcome = Begin(file, &png);
  if (outcome.fault != ImageFault::kNone) return outcome;
  size->width = png.width;
  size->height = png.height;
  png_image_free(&png);
  return outcome;
}

ImageOutcome ReadPngPixels(std::FILE* file, ImageSize size, uint8_t* pixels) {
  png_image png;
  ImageOutcome outcome = Begin(file, &png);
  if (outcome.fault != ImageFault::kNone) return outcome;
  if (png.width != size.width || png.height != size.height) {
    png_image_free(&png);
    return Fault(ImageFault::kChanged, kPng);
  }
  // Set after Begin, which fills in the file's own format; libpng converts to the one found here.
  png.format = PNG_FORMAT_BGRA;
  // A row stride of 0 means rows with no gap, width * 4 bytes each.
  if (png_image_finish_read(&png, nullptr, pixels, 0, nullptr) == 0) {
    outcome = Fault(std::feof(file) ? ImageFault::kTruncated : ImageFault::kCorrupt, kPng, 0, png.message);
  }
  png_image_free(&png);
  return outcome;
}

ImageOutcome WritePng(std::FILE* file, ImageSize size, const uint8_t* pixels) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = size.width;
  png.height = size.height;
  png.format = PNG_FORMAT_BGRA;
  ImageOutcome outcome = Success(kPng);
  if (png_image_write_to_stdio(&png, file, 0, pixels, 0, nullptr) == 0) {
    outcome = Fault(ImageFault::kWriteFailed, kPng, 0, png.message);
  }
  png_image_free(&png);
  return outcome;
}

}  // namespace kest::imageio
