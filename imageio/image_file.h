// Image files for the host's image library: PNG and JPEG, told apart by
// their content when read and by the name's extension when written. Read in
// two steps (size, then pixels straight into a caller's block) and written
// atomically. Pixels are in the module's layout (byte 0 blue, 1 green, 2
// red, 3 alpha; rows top to bottom, no gap). Free of Lua; failures come back
// as plain values (see image_outcome.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "imageio/image_outcome.h"

namespace kest::imageio {

// The header only: the size and the format. Refuses sizes above kMaxPixels.
ImageOutcome ReadImageSize(const char* path, ImageSize* size);

// Decodes into `pixels` (size.width * size.height * 4 bytes), after checking
// that the file still has `size` and the format `format`. Alpha is 255
// where the file has none.
ImageOutcome ReadImagePixels(const char* path, ImageFormat format, ImageSize size, uint8_t* pixels);

// The format a file name asks for: .png, .jpg or .jpeg in any case;
// kUnknown for any other name.
ImageFormat FormatForName(const char* path);

// Writes the format FormatForName gives (an 8-bit RGBA PNG, or a JPEG of
// `jpeg_quality` from 1 to 100 without the fourth channel) to a temporary
// file in the folder of `path`, then renames it to `path`. A name of no known
// format is refused before any file is made.
ImageOutcome WriteImageAtomically(const char* path, ImageSize size, const uint8_t* pixels, int jpeg_quality);

// The cause as a short phrase ("not a PNG or JPEG file (it looks like a
// GIF)"), written into `text`.
void DescribeFault(const ImageOutcome& outcome, char* text, std::size_t capacity);

}  // namespace kest::imageio
