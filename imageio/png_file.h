// PNG files through libpng's simplified API, on a file the caller opened
// (and closes): any colour type and bit depth read into the module's pixel
// layout, 8-bit RGBA written. libpng's own longjmp stays inside libpng.
#pragma once

#include <cstdint>
#include <cstdio>

#include "imageio/image_outcome.h"

namespace kest::imageio {

// `file` at its start, which holds a PNG signature.
ImageOutcome ReadPngSize(std::FILE* file, ImageSize* size);

// `file` at its start; `pixels` holds size.width * size.height * 4 bytes.
ImageOutcome ReadPngPixels(std::FILE* file, ImageSize size, uint8_t* pixels);

ImageOutcome WritePng(std::FILE* file, ImageSize size, const uint8_t* pixels);

}  // namespace kest::imageio
