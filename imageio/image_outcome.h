// What a file operation of the image library did, as a plain value: no
// exception and no string, so that a Lua binding can raise it with nothing
// of C++ alive (in PUC Lua an error is a longjmp that skips destructors).
#pragma once

#include <cstdint>
#include <cstdio>

namespace kest::imageio {

enum class ImageFormat { kUnknown, kPng, kJpeg };

enum class ImageFault {
  kNone,
  kCannotOpen,         // fopen failed: os_error says why (missing, no permission)
  kIsDirectory,        // the path names a directory
  kEmpty,              // a file of 0 bytes
  kNotImage,           // neither a PNG nor a JPEG signature (detail names a format it looks like)
  kBadHeader,          // the signature is right, but the decoder rejects the header
  kTruncated,          // the file ends before its pixel data does
  kCorrupt,            // the decoder rejects the pixel data
  kUnsupported,        // a kind of file the library does not read (detail says which)
  kTooLarge,           // more pixels than kMaxPixels
  kChanged,            // the size or format differs between the two reading steps
  kUnknownType,        // a name to save to that ends in no known extension
  kTooLargeForFormat,  // larger than the format can store (detail says how large)
  kCannotCreate,       // no temporary file in the target folder: os_error says why
  kWriteFailed,        // encoding or writing the temporary file failed
  kCannotRename,       // the finished file could not take the target name
};

// Trivially destructible on purpose.
struct ImageOutcome {
  ImageFault fault = ImageFault::kNone;
  ImageFormat format = ImageFormat::kUnknown;
  int os_error = 0;      // errno, where the fault has one
  char detail[80] = {};  // the decoder's message, or a hint
};

struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// 2^28 pixels (1 GiB of pixels): far beyond any frame an editor hands a
// script, and well inside what a Lua userdata and the module's signed 32-bit
// pixel count can hold under both runtimes.
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

inline ImageOutcome Fault(ImageFault fault, ImageFormat format, int os_error = 0, const char* detail = "") {
  ImageOutcome outcome;
  outcome.fault = fault;
  outcome.format = format;
  outcome.os_error = os_error;
  std::snprintf(outcome.detail, sizeof outcome.detail, "%s", detail);
  return outcome;
}

inline ImageOutcome Success(ImageFormat format) { return Fault(ImageFault::kNone, format); }

}  // namespace kest::imageio
