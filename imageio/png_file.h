// PNG files for the host's image library: read in two steps (size, then
// pixels straight into a caller's block) and written atomically. Failures
// come back as plain values, not exceptions or strings, so that a Lua binding
// can raise them with nothing of C++ alive (in PUC Lua an error is a longjmp
// that skips destructors). Free of Lua.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kest::imageio {

enum class PngFault {
  kNone,
  kCannotOpen,    // fopen failed: os_error says why (missing, no permission)
  kIsDirectory,   // the path names a directory
  kEmpty,         // a file of 0 bytes
  kNotPng,        // no PNG signature (detail names a format it looks like)
  kBadHeader,     // a PNG signature, but libpng rejects the header
  kTruncated,     // the file ends before its pixel data does
  kCorrupt,       // libpng rejects the pixel data
  kTooLarge,      // more pixels than kMaxPixels
  kChanged,       // the size differs between the two reading steps
  kCannotCreate,  // no temporary file in the target folder: os_error says why
  kWriteFailed,   // encoding or writing the temporary file failed
  kCannotRename,  // the finished file could not take the target name
};

// What a call did; trivially destructible on purpose.
struct PngOutcome {
  PngFault fault = PngFault::kNone;
  int os_error = 0;      // errno, where the fault has one
  char detail[64] = {};  // libpng's message, or a hint
};

struct PngSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// 2^28 pixels (1 GiB of pixels): far beyond any frame an editor hands a
// script, and well inside what a Lua userdata and the module's signed 32-bit
// pixel count can hold under both runtimes.
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

// Reads the header only. Refuses sizes above kMaxPixels.
PngOutcome ReadPngSize(const char* path, PngSize* size);

// Decodes any colour type and bit depth into `pixels` (size.width *
// size.height * 4 bytes, BGRA, alpha in byte 3), after checking that the file
// still has `size`.
PngOutcome ReadPngPixels(const char* path, PngSize size, uint8_t* pixels);

// Writes an 8-bit RGBA PNG to a new file in the folder of `path`, then
// renames it to `path`: on any failure the temporary file is removed and an
// existing file at `path` is left as it was.
PngOutcome WritePngAtomically(const char* path, PngSize size, const uint8_t* pixels);

// The cause as a short phrase ("not a PNG file (it looks like a JPEG)"),
// written into `text`.
void DescribeFault(const PngOutcome& outcome, char* text, std::size_t capacity);

}  // namespace kest::imageio
