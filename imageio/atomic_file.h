// A file that appears under its name only when it is complete: it is written
// as a temporary file in the target's folder (so that the rename stays on
// one file system and is atomic), then renamed over the target. On any
// failure the temporary file is removed and an existing target is left as
// it was.
#pragma once

#include <cstdio>
#include <string>

#include "imageio/image_outcome.h"

namespace kest::imageio {

struct TemporaryFile {
  std::string path;
  std::FILE* file = nullptr;
};

// A new, empty temporary file beside `target`, open for writing.
ImageOutcome CreateTemporaryBeside(const char* target, ImageFormat format, TemporaryFile* temporary);

// Closes the temporary file; when `written` says the content is complete,
// makes it durable and renames it to `target`, otherwise removes it.
// Returns `written` or the first fault of these steps.
ImageOutcome FinishTemporary(TemporaryFile* temporary, const char* target, ImageOutcome written);

}  // namespace kest::imageio
