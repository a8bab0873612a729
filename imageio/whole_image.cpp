/*
 * Wraps the path-based reader and writer for callers that want strings and a vector. Loading asks
 * for the size, allocates the block, then decodes into it; any fault on the way becomes one line
 * of text through Failed.
 */
#include "imageio/whole_image.h"

#include "imageio/image_file.h"

namespace kest::imageio {
namespace {

constexpr int kJpegQuality = 90;

// Returns false so that a caller can report and leave in one statement.
bool Failed(const std::string& path, const ImageOutcome& outcome, std::string* error) {
  char cause[256];
  DescribeFault(outcome, cause, sizeof cause);
  *error = path + ": " + cause;
  return false;
}

}  // namespace

bool LoadImageFile(const std::string& path, BgraImage* image, std::string* error) {
  ImageSize size;
  ImageOutcome outcome = ReadImageSize(path.c_str(), &size);
  if (outcome.fault != ImageFault::kNone) return Failed(path, outcome, error);
  // ReadImageSize has already refused more than 2^28 pixels, so this is at most 2^30 bytes.
  image->pixels.assign(std::size_t{size.width} * size.height * 4, 0);
  // Passing on the format found in the first step lets a file swapped in between be reported as
  // changed.
  outcome = ReadImagePixels(path.c_str(), outcome.format, size, image->pixels.data());
  if (outcome.fault != ImageFault::kNone) return Failed(path, outcome, error);
  image->width = size.width;
  image->height = size.height;
  return true;
}

bool SaveImageFile(const std::string& path, uint32_t width, uint32_t height, const uint8_t* pixels,
                   std::string* error) {
  const ImageOutcome outcome =
      WriteImageAtomically(path.c_str(), ImageSize{width, height}, pixels, kJpegQuality);
  if (outcome.fault != ImageFault::kNone) return Failed(path, outcome, error);
  return true;
}

}  // namespace kest::imageio
