/*
 * Reads and writes JPEG through libjpeg on a FILE the caller opened, using one ErrorManager per
 * call. Install fills it, setjmp marks the return point, and a fatal error goes through Escape
 * back to that point, where the libjpeg object is destroyed and the failure becomes an
 * ImageOutcome. A file that stops early is only a warning to libjpeg, so NoteMessage records it in
 * `hit_end` for the readers to report as truncation.
 */
#include "imageio/jpeg_file.h"

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>

namespace kest::imageio {
namespace {

constexpr ImageFormat kJpeg = ImageFormat::kJpeg;

struct ErrorManager {
  jpeg_error_mgr base;  // first, so that libjpeg's pointer to it is one to the whole
  std::jmp_buf escape;
  char message[JMSG_LENGTH_MAX];
  bool hit_end;  // libjpeg ran out of data and made up the rest
};

// The text is formatted before the jump because its parameters lie in the error manager, which the
// return point reads only as `message`.
[[noreturn]] void Escape(j_common_ptr jpeg) {
  ErrorManager* errors = reinterpret_cast<ErrorManager*>(jpeg->err);
  errors->base.format_message(jpeg, errors->message);
  std::longjmp(errors->escape, 1);
}

// Warnings (level -1) are noted, never printed: libjpeg's default writes
// them to stderr.
void NoteMessage(j_common_ptr jpeg, int level) {
  ErrorManager* errors = reinterpret_cast<ErrorManager*>(jpeg->err);
  if (level < 0) {
    // At the end of the file libjpeg's stdio source issues this warning and supplies an
    // end-of-image marker, so decoding carries on as if the data were complete.
    if (errors->base.msg_code == JWRN_JPEG_EOF) errors->hit_end = true;
    ++errors->base.num_warnings;
  }
}

// The defaults go in first, since jpeg_std_error would overwrite both replaced handlers. This runs
// before the libjpeg object is created, as creation itself can report an error.
jpeg_error_mgr* Install(ErrorManager* errors) {
  jpeg_std_error(&errors->base);
  errors->base.error_exit = Escape;
  errors->base.emit_message = NoteMessage;
  errors->message[0] = '\0';
  errors->hit_end = false;
  return &errors->base;
}

// An early end outranks `otherwise`: the error libjpeg stopped on may just follow from the marker
// it made up.
ImageOutcome ReadFailure(const ErrorManager& errors, ImageFault otherwise) {
  return Fault(errors.hit_end ? ImageFault::kTruncated : otherwise, kJpeg, 0, errors.message);
}

// Colour spaces libjpeg converts to BGRA; CMYK and YCCK it cannot.
bool Readable(J_COLOR_SPACE space) {
  return space == JCS_GRAYSCALE || space == JCS_YCbCr || space == JCS_RGB;
}

}  // namespace

ImageOutcome ReadJpegSize(std::FILE* file, ImageSize* size) {
  jpeg_decompress_struct jpeg;
  ErrorManager errors;
  jpeg.err = Install(&errors);
  // Set before creation so that an error there has somewhere to land; jpeg_destroy_decompress
  // accepts an object that was only partly created.
  if (setjmp(errors.escape) != 0) {
    jpeg_destroy_decompress(&jpeg);
    return ReadFailure(errors, ImageFault::kBadHeader);
  }
  jpeg_create_decompress(&jpeg);
  jpeg_stdio_src(&jpeg, file);
  jpeg_read_header(&jpeg, TRUE);
  size->width = jpeg.image_width;
  size->height = jpeg.image_height;
  const J_COLOR_SPACE space = jpeg.jpeg_color_space;
  jpeg_destroy_decompress(&jpeg);
  if (!Readable(space)) {
    return Fault(ImageFault::kUnsupported, kJpeg, 0,
                 space == JCS_CMYK || space == JCS_YCCK ? "CMYK" : "colour space");
  }
  return Success(kJpeg);
}

ImageOutcome ReadJpegPixels(std::FILE* file, ImageSize size, uint8_t* pixels) {
  jpeg_decompress_struct jpeg;
  ErrorManager errors;
  jpeg.err = Install(&errors);
  if (setjmp(errors.escape) != 0) {
    jpeg_destroy_decompress(&jpeg);
    return ReadFailure(errors, ImageFault::kCorrupt);
  }
  jpeg_create_decompress(&jpeg);
  jpeg_stdio_src(&jpeg, file);
  jpeg_read_header(&jpeg, TRUE);
  // Checked before any row is decoded, because the caller's block was sized from `size` and a
  // larger picture would overrun it.
  if (jpeg.image_width != size.width || jpeg.image_height != size.height ||
      !Readable(jpeg.jpeg_color_space)) {
    jpeg_destroy_decompress(&jpeg);
    return Fault(ImageFault::kChanged, kJpeg);
  }
  // Has to come after jpeg_read_header, which sets a default output space, and before
  // jpeg_start_decompress, which fixes the conversion.
  jpeg.out_color_space = JCS_EXT_BGRA;  // libjpeg-turbo: alpha bytes set to 255
  jpeg_start_decompress(&jpeg);
  const std::size_t row_bytes = std::size_t{size.width} * 4;
  while (jpeg.output_scanline < jpeg.output_height && !errors.hit_end) {
    // libjpeg advances output_scanline with each row read; at a width of 100, row 3 starts at byte
    // 400 * 3 = 1200.
    JSAMPROW row = pixels + row_bytes * jpeg.output_scanline;
    jpeg_read_scanlines(&jpeg, &row, 1);
  }
  if (errors.hit_end) {
    jpeg_destroy_decompress(&jpeg);
    return Fault(ImageFault::kTruncated, kJpeg);
  }
  // Finishing reads on to the end-of-image marker, so the file can still run out here; hence the
  // second look at `hit_end` below.
  jpeg_finish_decompress(&jpeg);
  jpeg_destroy_decompress(&jpeg);
  return errors.hit_end ? Fault(ImageFault::kTruncated, kJpeg) : Success(kJpeg);
}

ImageOutcome WriteJpeg(std::FILE* file, ImageSize size, const uint8_t* pixels, int quality) {
  if (size.width > kMaxJpegSide || size.height > kMaxJpegSide) {
    char detail[64];
    std::snprintf(detail, sizeof detail, "%u x %u pixels", size.width, size.height);
    return Fault(ImageFault::kTooLargeForFormat, kJpeg, 0, detail);
  }
  jpeg_compress_struct jpeg;
  ErrorManager errors;
  jpeg.err = Install(&errors);
  if (setjmp(errors.escape) != 0) {
    jpeg_destroy_compress(&jpeg);
    return Fault(ImageFault::kWriteFailed, kJpeg, 0, errors.message);
  }
  jpeg_create_compress(&jpeg);
  jpeg_stdio_dest(&jpeg, file);
  jpeg.image_width = size.width;
  jpeg.image_height = size.height;
  jpeg.input_components = 4;
  jpeg.in_color_space = JCS_EXT_BGRX;  // libjpeg-turbo: the fourth byte is skipped
  // Picks the file's colour space from in_color_space, so that must be set by now. It also resets
  // the quantization tables, so the quality has to follow.
  jpeg_set_defaults(&jpeg);
  jpeg_set_quality(&jpeg, quality, TRUE);
  jpeg_start_compress(&jpeg, TRUE);
  const std::size_t row_bytes = std::size_t{size.width} * 4;
  while (jpeg.next_scanline < jpeg.image_height) {
    // libjpeg's row type is not const, but compression only reads it.
    JSAMPROW row = const_cast<uint8_t*>(pixels) + row_bytes * jpeg.next_scanline;
    jpeg_write_scanlines(&jpeg, &row, 1);
  }
  // Writes out what is still buffered, so a full disk may show only here, through Escape.
  jpeg_finish_compress(&jpeg);
  jpeg_destroy_compress(&jpeg);
  return Success(kJpeg);
}

}  // namespace kest::imageio
