// JPEG files through libjpeg(-turbo), on a file the caller opened (and
// closes). Grey and colour (YCbCr, RGB) files are read into the module's
// pixel layout with alpha 255; files are written as baseline colour JPEG
// from bytes 0-2, the fourth channel dropped.
//
// libjpeg reports errors by calling an exit routine that must not return;
// here it longjmps back into the function that called libjpeg, whose locals
// are all plain C data, so that the jump skips no destructor.
#pragma once

#include <cstdint>
#include <cstdio>

#include "imageio/image_outcome.h"

namespace kest::imageio {

// The largest side a JPEG file can have.
constexpr uint32_t kMaxJpegSide = 65500;

// The quality used when the caller gives none (libjpeg's scale, 1 to 100).
constexpr int kDefaultJpegQuality = 90;

// `file` at its start, which holds a JPEG signature.
ImageOutcome ReadJpegSize(std::FILE* file, ImageSize* size);

// `file` at its start; `pixels` holds size.width * size.height * 4 bytes.
// A file that ends early is a kTruncated fault, not a picture with a grey
// bottom. Warnings about damaged data that libjpeg can decode past are let
// pass, as image viewers do.
ImageOutcome ReadJpegPixels(std::FILE* file, ImageSize size, uint8_t* pixels);

// `quality` from 1 to 100. Refuses sizes above kMaxJpegSide a side.
ImageOutcome WriteJpeg(std::FILE* file, ImageSize size, const uint8_t* pixels, int quality);

}  // namespace kest::imageio
