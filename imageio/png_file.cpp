#include "imageio/png_file.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace kest::imageio {
namespace {

PngOutcome Fault(PngFault fault, int os_error = 0, const char* detail = "") {
  PngOutcome outcome;
  outcome.fault = fault;
  outcome.os_error = os_error;
  std::snprintf(outcome.detail, sizeof outcome.detail, "%s", detail);
  return outcome;
}

// A hint for files that are images of another kind, which is the usual way a
// wrong file ends up where a PNG was expected.
const char* FormatHint(const unsigned char* bytes, std::size_t count) {
  if (count >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return "it looks like a JPEG";
  if (count >= 4 && std::memcmp(bytes, "GIF8", 4) == 0) return "it looks like a GIF";
  if (count >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return "it looks like a BMP";
  return "";
}

// An open PNG file whose header libpng has read. Plain data: the caller
// releases it with Close on every path.
struct OpenPng {
  std::FILE* file = nullptr;
  png_image png;
};

void Close(OpenPng* open) {
  png_image_free(&open->png);
  if (open->file != nullptr) std::fclose(open->file);
  open->file = nullptr;
}

PngOutcome Open(const char* path, OpenPng* open) {
  std::memset(&open->png, 0, sizeof open->png);
  open->png.version = PNG_IMAGE_VERSION;
  open->file = std::fopen(path, "rb");
  if (open->file == nullptr) return Fault(PngFault::kCannotOpen, errno);
  struct stat status;
  if (fstat(fileno(open->file), &status) == 0 && S_ISDIR(status.st_mode)) {
    Close(open);
    return Fault(PngFault::kIsDirectory);
  }
  unsigned char signature[8];
  const std::size_t count = std::fread(signature, 1, sizeof signature, open->file);
  if (count == 0) {
    Close(open);
    return Fault(PngFault::kEmpty);
  }
  if (count < sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
    Close(open);
    return Fault(PngFault::kNotPng, 0, FormatHint(signature, count));
  }
  std::rewind(open->file);
  if (png_image_begin_read_from_stdio(&open->png, open->file) == 0) {
    PngOutcome outcome = Fault(PngFault::kBadHeader, 0, open->png.message);
    if (std::feof(open->file)) outcome.fault = PngFault::kTruncated;
    Close(open);
    return outcome;
  }
  return Fault(PngFault::kNone);
}

bool TooLarge(uint32_t width, uint32_t height) { return uint64_t{width} * height > kMaxPixels; }

}  // namespace

PngOutcome ReadPngSize(const char* path, PngSize* size) {
  OpenPng open;
  PngOutcome outcome = Open(path, &open);
  if (outcome.fault != PngFault::kNone) return outcome;
  size->width = open.png.width;
  size->height = open.png.height;
  Close(&open);
  if (TooLarge(size->width, size->height)) {
    char detail[64];
    std::snprintf(detail, sizeof detail, "%u x %u pixels", size->width, size->height);
    return Fault(PngFault::kTooLarge, 0, detail);
  }
  return outcome;
}

PngOutcome ReadPngPixels(const char* path, PngSize size, uint8_t* pixels) {
  OpenPng open;
  PngOutcome outcome = Open(path, &open);
  if (outcome.fault != PngFault::kNone) return outcome;
  if (open.png.width != size.width || open.png.height != size.height) {
    Close(&open);
    return Fault(PngFault::kChanged);
  }
  open.png.format = PNG_FORMAT_BGRA;
  if (png_image_finish_read(&open.png, nullptr, pixels, 0, nullptr) == 0) {
    outcome = Fault(std::feof(open.file) ? PngFault::kTruncated : PngFault::kCorrupt, 0, open.png.message);
  }
  Close(&open);
  return outcome;
}

PngOutcome WritePngAtomically(const char* path, PngSize size, const uint8_t* pixels) {
  // The temporary file sits in the target's folder, so that the rename
  // stays on one file system and is atomic.
  const std::string target(path);
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temporary;
  int descriptor = -1;
  for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
    temporary = folder + "." + name + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
    // 0666 before the umask, as any newly created file.
    descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0 && errno != EEXIST) break;
  }
  if (descriptor < 0) return Fault(PngFault::kCannotCreate, errno);
  std::FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) {
    const int error = errno;
    close(descriptor);
    unlink(temporary.c_str());
    return Fault(PngFault::kWriteFailed, error);
  }

  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = size.width;
  png.height = size.height;
  png.format = PNG_FORMAT_BGRA;
  PngOutcome outcome = Fault(PngFault::kNone);
  if (png_image_write_to_stdio(&png, file, 0, pixels, 0, nullptr) == 0) {
    outcome = Fault(PngFault::kWriteFailed, 0, png.message);
  } else if (std::fflush(file) != 0 || fsync(fileno(file)) != 0) {
    outcome = Fault(PngFault::kWriteFailed, errno);
  }
  png_image_free(&png);
  if (std::fclose(file) != 0 && outcome.fault == PngFault::kNone)
    outcome = Fault(PngFault::kWriteFailed, errno);
  if (outcome.fault == PngFault::kNone && std::rename(temporary.c_str(), path) != 0) {
    outcome = Fault(PngFault::kCannotRename, errno);
  }
  if (outcome.fault != PngFault::kNone) unlink(temporary.c_str());
  return outcome;
}

void DescribeFault(const PngOutcome& outcome, char* text, std::size_t capacity) {
  const char* os = outcome.os_error != 0 ? std::strerror(outcome.os_error) : "";
  const char* detail = outcome.detail;
  switch (outcome.fault) {
    case PngFault::kNone:
      std::snprintf(text, capacity, "no error");
      return;
    case PngFault::kCannotOpen:
      std::snprintf(text, capacity, "cannot open (%s)", os);
      return;
    case PngFault::kIsDirectory:
      std::snprintf(text, capacity, "is a directory, not a PNG file");
      return;
    case PngFault::kEmpty:
      std::snprintf(text, capacity, "empty file, not a PNG file");
      return;
    case PngFault::kNotPng:
      std::snprintf(text, capacity, *detail != '\0' ? "not a PNG file (%s)" : "not a PNG file%s", detail);
      return;
    case PngFault::kBadHeader:
      std::snprintf(text, capacity, "corrupt PNG header (%s)", detail);
      return;
    case PngFault::kTruncated:
      std::snprintf(text, capacity, "truncated PNG file (it ends before its pixel data does)");
      return;
    case PngFault::kCorrupt:
      std::snprintf(text, capacity, "corrupt PNG data (%s)", detail);
      return;
    case PngFault::kTooLarge:
      std::snprintf(text, capacity, "too large for memory (%s; the limit is %llu pixels)", detail,
                    static_cast<unsigned long long>(kMaxPixels));
      return;
    case PngFault::kChanged:
      std::snprintf(text, capacity, "the file changed while it was being read");
      return;
    case PngFault::kCannotCreate:
      std::snprintf(text, capacity, "cannot write a file in its folder (%s)", os);
      return;
    case PngFault::kWriteFailed:
      std::snprintf(text, capacity, "writing failed (%s)", *os != '\0' ? os : detail);
      return;
    case PngFault::kCannotRename:
      std::snprintf(text, capacity, "cannot replace the file (%s)", os);
      return;
  }
  std::snprintf(text, capacity, "unknown error");
}

}  // namespace kest::imageio
