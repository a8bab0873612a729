/*
 * Reads and writes PNG and JPEG files by path, choosing the codec and reporting each result as an
 * ImageOutcome. Reading goes by content: OpenImage recognises the first bytes and hands over a
 * rewound stream. ReadImageSize and ReadImagePixels each open the file anew, so a caller can
 * allocate memory between them. Writing goes by the name's extension and passes through a
 * temporary file. DescribeFault turns an outcome into the text of a message.
 */
#include "imageio/image_file.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "imageio/atomic_file.h"
#include "imageio/file_system.h"
#include "imageio/jpeg_file.h"
#include "imageio/png_file.h"

namespace kest::imageio {
namespace {

constexpr ImageFormat kUnknown = ImageFormat::kUnknown;

ImageFormat FormatOfSignature(const unsigned char* bytes, std::size_t count) {
  static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // PNG needs all eight bytes, so a shorter file cannot match. JPEG needs only three, which is why
  // `count` is checked separately for each format.
  if (count == sizeof kPngSignature && std::memcmp(bytes, kPngSignature, count) == 0)
    return ImageFormat::kPng;
  if (count >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return ImageFormat::kJpeg;
  return kUnknown;
}

// A hint for files that are images of another kind, which is the usual way a
// wrong file ends up where a photo was expected.
const char* FormatHint(const unsigned char* bytes, std::size_t count) {
  // Every test checks `count` first, because only that many bytes of the caller's buffer have been
  // filled.
  if (count >= 4 && std::memcmp(bytes, "GIF8", 4) == 0) return "it looks like a GIF";
  if (count >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return "it looks like a BMP";
  // These signatures contain a zero byte, so they are compared with memcmp; a string comparison
  // would stop early.
  if (count >= 4 && (std::memcmp(bytes, "II*\0", 4) == 0 || std::memcmp(bytes, "MM\0*", 4) == 0))
    return "it looks like a TIFF";
  if (count >= 4 && std::memcmp(bytes, "RIFF", 4) == 0) return "it looks like a WebP or another RIFF file";
  // An empty string, not null: DescribeFault looks at the first character to decide whether there
  // is a hint to print.
  return "";
}

// Opens `path`, tells its format from its first bytes and rewinds it. On
// success *file is open and the caller closes it.
ImageOutcome OpenImage(const char* path, std::FILE** file, ImageFormat* format) {
  *file = OpenFile(path, "rb");
  if (*file == nullptr) {
    // A folder may be refused here or only be noticed after opening, depending on the system. Both
    // ways lead to the same fault.
    if (errno == EISDIR) return Fault(ImageFault::kIsDirectory, kUnknown);
    return Fault(ImageFault::kCannotOpen, kUnknown, errno);
  }
  ImageOutcome outcome = Success(kUnknown);
  unsigned char signature[8];
  std::size_t count = 0;
  // Has to come before the read: reading from a folder yields no bytes, and it would be reported
  // as an empty file.
  if (IsFolder(*file)) {
    outcome = Fault(ImageFault::kIsDirectory, kUnknown);
  } else if ((count = std::fread(signature, 1, sizeof signature, *file)) == 0) {
    outcome = Fault(ImageFault::kEmpty, kUnknown);
  } else if ((*format = FormatOfSignature(signature, count)) == kUnknown) {
    outcome = Fault(ImageFault::kNotImage, kUnknown, 0, FormatHint(signature, count));
  }
  // All faults after opening leave through here, so the caller gets a null stream and has nothing
  // to close.
  if (outcome.fault != ImageFault::kNone) {
    std::fclose(*file);
    *file = nullptr;
    return outcome;
  }
  // The decoders expect to start at the signature, which has just been consumed.
  std::rewind(*file);
  return Success(*format);
}

// In any case; the suffixes are ASCII, and no byte of a code page 932
// character is a '.', so a match is the name's own extension.
bool EndsWith(const char* text, const char* suffix) {
  const std::size_t length = std::strlen(text), suffix_length = std::strlen(suffix);
  if (length < suffix_length) return false;
  const char* tail = text + length - suffix_length;
  for (std::size_t i = 0; i < suffix_length; ++i) {
    // Only the text is lowered, so `suffix` must be given in lower case. The cast matters for
    // bytes from 0x80 up: tolower is undefined for negative values other than EOF.
    if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
  }
  return true;
}

const char* NameOf(ImageFormat format) {
  switch (format) {
    case ImageFormat::kPng:
      return "PNG";
    case ImageFormat::kJpeg:
      return "JPEG";
    case ImageFormat::kUnknown:
      break;
  }
  return "image";
}

}  // namespace

ImageOutcome ReadImageSize(const char* path, ImageSize* size) {
  std::FILE* file = nullptr;
  ImageFormat format = kUnknown;
  ImageOutcome outcome = OpenImage(path, &file, &format);
  if (outcome.fault != ImageFault::kNone) return outcome;
  // OpenImage fails on an unknown format, so whatever is not PNG here is JPEG.
  outcome = format == ImageFormat::kPng ? ReadPngSize(file, size) : ReadJpegSize(file, size);
  std::fclose(file);
  // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the limit.
  if (outcome.fault == ImageFault::kNone && uint64_t{size->width} * size->height > kMaxPixels) {
    char detail[64];
    std::snprintf(detail, sizeof detail, "%u x %u pixels", size->width, size->height);
    return Fault(ImageFault::kTooLarge, format, 0, detail);
  }
  return outcome;
}

// `size` and `format` describe the file as the caller found it earlier, and `pixels` must have
// room for an image of that size. The decoder receives `size` along with the buffer.
ImageOutcome ReadImagePixels(const char* path, ImageFormat format, ImageSize size, uint8_t* pixels) {
  std::FILE* file = nullptr;
  ImageFormat found = kUnknown;
  ImageOutcome outcome = OpenImage(path, &file, &found);
  if (outcome.fault != ImageFault::kNone) return outcome;
  // The file may have been replaced since its size was read. A different format is caught here,
  // before any decoder touches the buffer.
  if (found != format) {
    outcome = Fault(ImageFault::kChanged, found);
  } else if (format == ImageFormat::kPng) {
    outcome = ReadPngPixels(file, size, pixels);
  } else {
    outcome = ReadJpegPixels(file, size, pixels);
  }
  std::fclose(file);
  return outcome;
}

// Looks at the name only, never at the content: "a/B.JPG" is JPEG, while "b.png.bak" is unknown.
ImageFormat FormatForName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  if (EndsWith(name, ".png")) return ImageFormat::kPng;
  if (EndsWith(name, ".jpg") || EndsWith(name, ".jpeg")) return ImageFormat::kJpeg;
  return kUnknown;
}

ImageOutcome WriteImageAtomically(const char* path, ImageSize size, const uint8_t* pixels, int jpeg_quality) {
  const ImageFormat format = FormatForName(path);
  // Settled before anything is created, so a name with the wrong extension leaves no temporary
  // file behind.
  if (format == kUnknown) return Fault(ImageFault::kUnknownType, kUnknown);
  TemporaryFile temporary;
  const ImageOutcome created = CreateTemporaryBeside(path, format, &temporary);
  if (created.fault != ImageFault::kNone) return created;
  const ImageOutcome written = format == ImageFormat::kPng
                                   ? WritePng(temporary.file, size, pixels)
                                   : WriteJpeg(temporary.file, size, pixels, jpeg_quality);
  // Called after a failed write as well, since this step closes the temporary file and removes it.
  // `path` is replaced only if `written` carries no fault.
  return FinishTemporary(&temporary, path, written);
}

// Writes at most `capacity` bytes including the terminator; a longer message is cut short.
void DescribeFault(const ImageOutcome& outcome, char* text, std::size_t capacity) {
  // Without an OS error this is an empty string, so the cases below can print or test it without a
  // null check. strerror may reuse its buffer, so the text is formatted into `text` before
  // returning.
  const char* os = outcome.os_error != 0 ? std::strerror(outcome.os_error) : "";
  const char* detail = outcome.detail;
  const char* format = NameOf(outcome.format);
  switch (outcome.fault) {
    case ImageFault::kNone:
      std::snprintf(text, capacity, "no error");
      return;
    case ImageFault::kCannotOpen:
      std::snprintf(text, capacity, "cannot open (%s)", os);
      return;
    case ImageFault::kIsDirectory:
      std::snprintf(text, capacity, "is a directory, not an image file");
      return;
    case ImageFault::kEmpty:
      std::snprintf(text, capacity, "empty file, not an image");
      return;
    case ImageFault::kNotImage:
      // Both formats consume `detail`: a hint gives "not a PNG or JPEG file (it looks like a
      // GIF)", and an empty one vanishes into the trailing %s.
      std::snprintf(text, capacity,
                    *detail != '\0' ? "not a PNG or JPEG file (%s)" : "not a PNG or JPEG file%s", detail);
      return;
    case ImageFault::kBadHeader:
      std::snprintf(text, capacity, "corrupt %s header (%s)", format, detail);
      return;
    case ImageFault::kTruncated:
      std::snprintf(text, capacity, "truncated %s file (it ends before its pixel data does)", format);
      return;
    case ImageFault::kCorrupt:
      std::snprintf(text, capacity, "corrupt %s data (%s)", format, detail);
      return;
    case ImageFault::kUnsupported:
      // Here `detail` comes before the format name, the reverse of the other messages that use
      // both.
      std::snprintf(text, capacity, "%s %s files are not supported (only grey and colour ones)", detail,
                    format);
      return;
    case ImageFault::kTooLarge:
      std::snprintf(text, capacity, "too large for memory (%s; the limit is %llu pixels)", detail,
                    static_cast<unsigned long long>(kMaxPixels));
      return;
    case ImageFault::kChanged:
      std::snprintf(text, capacity, "the file changed while it was being read");
      return;
    case ImageFault::kUnknownType:
      std::snprintf(text, capacity, "unknown file type: the name must end in .png, .jpg or .jpeg");
      return;
    case ImageFault::kTooLargeForFormat:
      std::snprintf(text, capacity, "too large for a %s file (%s; at most %u pixels a side)", format, detail,
                    static_cast<unsigned>(kMaxJpegSide));
      return;
    case ImageFault::kCannotCreate:
      std::snprintf(text, capacity, "cannot write a file in its folder (%s)", os);
      return;
    case ImageFault::kWriteFailed:
      // The system's reason is preferred; a fault without an errno value falls back on `detail`.
      std::snprintf(text, capacity, "writing failed (%s)", *os != '\0' ? os : detail);
      return;
    case ImageFault::kCannotRename:
      std::snprintf(text, capacity, "cannot replace the file (%s)", os);
      return;
  }
  // Each case above returns, so only a value outside them arrives here, and `text` is still filled
  // in.
  std::snprintf(text, capacity, "unknown error");
}

}  // namespace kest::imageio
