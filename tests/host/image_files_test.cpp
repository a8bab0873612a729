// image.load and img:save on real and broken files, PNG and JPEG: one clear
// line naming the file and the cause, exit status 1, no output file and no
// temporary file left behind; what is saved as PNG loads back byte for byte,
// alpha included, and the format follows the name's extension.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "imageio/whole_image.h"
#include "tests/host/host_process.h"

namespace kest::host_test {
namespace {

const char* const kCopyScript = "local img = image.load(arg[1])\nimg:save(arg[2])\n";

std::string Photo() { return SourcePath("assets/chelsea.png"); }

std::string BigEndian32(uint32_t value) {
  return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                     static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A chunk with its length and a correct CRC.
std::string Chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return BigEndian32(static_cast<uint32_t>(data.size())) + body + BigEndian32(static_cast<uint32_t>(crc));
}

// A PNG signature and an 8-bit RGBA header for the given size, and nothing
// after it.
std::string PngHeaderOnly(uint32_t width, uint32_t height) {
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         Chunk("IHDR", BigEndian32(width) + BigEndian32(height) + std::string("\x08\x06\x00\x00\x00", 5));
}

// A header that claims the size, then an empty image: enough for the size
// to be read.
std::string PngClaimingSize(uint32_t width, uint32_t height) {
  return PngHeaderOnly(width, height) + Chunk("IDAT", "") + Chunk("IEND", "");
}

// The first line of stderr: "kest-host: ", the script's name (which Lua
// shortens from the left when it is long), then `after_script`.
void ExpectErrorLine(const HostRun& run, const std::string& after_script) {
  const std::string line = run.FirstErrorLine();
  EXPECT_EQ(line.rfind("kest-host: ", 0), 0u) << line;
  EXPECT_NE(line.find(".lua" + after_script), std::string::npos) << line;
}

// `image` as a JPEG file's bytes, through libjpeg's default error handling
// (which ends the test program: these inputs are always valid). With
// `cmyk`, four channels stored as CMYK, a kind the host does not read.
std::string EncodeJpeg(const imageio::BgraImage& image, bool cmyk) {
  jpeg_compress_struct jpeg;
  jpeg_error_mgr errors;
  jpeg.err = jpeg_std_error(&errors);
  jpeg_create_compress(&jpeg);
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&jpeg, &bytes, &size);
  jpeg.image_width = image.width;
  jpeg.image_height = image.height;
  jpeg.input_components = 4;
  jpeg.in_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
  jpeg_set_defaults(&jpeg);
  jpeg_start_compress(&jpeg, TRUE);
  while (jpeg.next_scanline < jpeg.image_height) {
    JSAMPROW row =
        const_cast<uint8_t*>(image.pixels.data()) + 4 * std::size_t{image.width} * jpeg.next_scanline;
    jpeg_write_scanlines(&jpeg, &row, 1);
  }
  jpeg_finish_compress(&jpeg);
  jpeg_destroy_compress(&jpeg);
  std::string file(reinterpret_cast<char*>(bytes), size);
  std::free(bytes);
  return file;
}

imageio::BgraImage Decode(const std::string& path) {
  imageio::BgraImage image;
  std::string error;
  EXPECT_TRUE(imageio::LoadImageFile(path, &image, &error)) << error;
  return image;
}

std::string PhotoJpeg() { return EncodeJpeg(Decode(Photo()), false); }

// The JPEG with its frame header's height (SOF0: marker, length, precision,
// height, width) replaced.
std::string JpegClaimingSize(uint16_t width, uint16_t height) {
  std::string jpeg = PhotoJpeg();
  const std::size_t sof = jpeg.find("\xFF\xC0");
  jpeg[sof + 5] = static_cast<char>(height >> 8);
  jpeg[sof + 6] = static_cast<char>(height);
  jpeg[sof + 7] = static_cast<char>(width >> 8);
  jpeg[sof + 8] = static_cast<char>(width);
  return jpeg;
}

struct BadInput {
  const char* name;
  std::function<std::string()> make;  // creates the input, returns its path
  const char* cause;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

std::string FileWith(const char* name, const std::string& bytes) {
  const std::string path = ScratchPath(name);
  WriteFile(path, bytes);
  return path;
}

const BadInput kBadInputs[] = {
    {"missing", [] { return ScratchPath("not-there.png"); }, "cannot open (No such file or directory)"},
    {"directory", [] { return ScratchPath(""); }, "is a directory, not an image file"},
    {"empty", [] { return FileWith("empty.png", ""); }, "empty file, not an image"},
    // The content decides the format, not the name: this is a JPEG's start.
    {"jpeg_start_named_png",
     [] { return FileWith("photo.png", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00", 15)); },
     "truncated JPEG file (it ends before its pixel data does)"},
    {"gif", [] { return FileWith("anim.gif", "GIF89a\x01\x00\x01\x00"); },
     "not a PNG or JPEG file (it looks like a GIF)"},
    {"text", [] { return FileWith("notes.png", "just some words, not an image\n"); },
     "not a PNG or JPEG file"},
    {"truncated",
     [] {
       const std::string photo = ReadFile(Photo());
       return FileWith("truncated.png", photo.substr(0, photo.size() / 2));
     },
     "truncated PNG file"},
    {"header_only", [] { return FileWith("header.png", PngHeaderOnly(64, 64)); }, "truncated PNG file"},
    {"corrupt_data",
     [] {
       std::string photo = ReadFile(Photo());
       for (std::size_t i = photo.size() / 2; i < photo.size() / 2 + 64; ++i)
         photo[i] = static_cast<char>(~photo[i]);
       return FileWith("corrupt.png", photo);
     },
     "corrupt PNG data"},
    {"corrupt_header",
     [] {
       std::string header = PngHeaderOnly(64, 64);
       header[20] = 'X';  // inside IHDR, so its CRC no longer matches
       return FileWith("bad-header.png", header);
     },
     "corrupt PNG header"},
    {"too_large", [] { return FileWith("huge.png", PngClaimingSize(40000, 40000)); }, "too large for memory"},
    {"jpeg_truncated",
     [] {
       const std::string jpeg = PhotoJpeg();
       return FileWith("cut.jpg", jpeg.substr(0, jpeg.size() / 2));
     },
     "truncated JPEG file (it ends before its pixel data does)"},
    {"jpeg_no_height", [] { return FileWith("flat.jpg", JpegClaimingSize(451, 0)); },
     "corrupt JPEG header (Empty JPEG image (DNL not supported))"},
    {"jpeg_too_large", [] { return FileWith("huge.jpg", JpegClaimingSize(60000, 60000)); },
     "too large for memory (60000 x 60000 pixels"},
    {"jpeg_cmyk", [] { return FileWith("print.jpg", EncodeJpeg(Decode(Photo()), true)); },
     "CMYK JPEG files are not supported (only grey and colour ones)"},
};

class BadInputFile : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputFile, FailsWithOneLineNamingFileAndCause) {
  const std::string script = WriteScript("copy.lua", kCopyScript);
  const std::string input = GetParam().make();
  const std::string output = ScratchPath(std::string("from-") + GetParam().name + ".png");
  const HostRun run = RunHost({script, input, output});
  EXPECT_EQ(run.status, 1);
  ExpectErrorLine(run, ":1: image.load: " + input + ": " + GetParam().cause);
  EXPECT_EQ(run.err.find('\n') + 1, run.err.find("stack traceback:")) << "one line, then the traceback";
  EXPECT_FALSE(FileExists(output));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInputFile, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput>& param_info) {
                           return std::string(param_info.param.name);
                         });

struct BadOutput {
  const char* name;
  std::function<std::string()> make;  // returns the path to save to
  const char* cause;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const BadOutput& c, std::ostream* os) { *os << c.name; }

const BadOutput kBadOutputs[] = {
    // Root may write anywhere, so permissions cannot make a folder
    // unwritable in the tests; a regular file in the folder's place can.
    {"folder_is_a_file", [] { return FileWith("plain-file", "x") + "/out.png"; },
     "cannot write a file in its folder (Not a directory)"},
    {"missing_folder", [] { return ScratchPath("no-such-folder/out.png"); },
     "cannot write a file in its folder (No such file or directory)"},
    {"target_is_a_directory",
     [] {
       const std::string path = ScratchPath("taken.png");
       mkdir(path.c_str(), 0777);
       return path;
     },
     "cannot replace the file (Is a directory)"},
};

class BadOutputPath : public ::testing::TestWithParam<BadOutput> {};

TEST_P(BadOutputPath, FailsWithOneLineAndLeavesNoTemporaryFile) {
  const std::string script = WriteScript("copy.lua", kCopyScript);
  const std::string output = GetParam().make();
  const HostRun run = RunHost({script, Photo(), output});
  EXPECT_EQ(run.status, 1);
  ExpectErrorLine(run, ":2: image:save: " + output + ": " + GetParam().cause);
  EXPECT_EQ(ScratchEntriesEndingWith(".tmp"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, BadOutputPath, ::testing::ValuesIn(kBadOutputs),
                         [](const ::testing::TestParamInfo<BadOutput>& param_info) {
                           return std::string(param_info.param.name);
                         });

// Below the size limit but beyond the memory the host may take: the block's
// allocation fails in a protected call and becomes a clear error, for a new
// image and for a file that claims such a size.
TEST(MemoryLimit, AnImageTooLargeForMemoryIsAClearError) {
  const std::string big_file = FileWith("big.png", PngClaimingSize(16384, 16384));
  const struct {
    const char* source;
    std::string error;
  } cases[] = {
      {"image.new(16384, 16384)", ":1: image.new: 16384 x 16384 pixels are too large for memory"},
      {"image.load(arg[1])",
       ":1: image.load: " + big_file + ": 16384 x 16384 pixels are too large for memory"},
  };
  for (const auto& c : cases) {
    const std::string script = WriteScript("big.lua", c.source);
    const HostRun run = RunHostWithAddressSpace(512 * 1024, {script, big_file});
    EXPECT_EQ(run.status, 1) << c.source;
    ExpectErrorLine(run, c.error);
  }
}

TEST(RoundTrip, PhotoLoadsAndSavesExactly) {
  const std::string script = WriteScript("copy.lua", kCopyScript);
  const std::string output = ScratchPath("photo-copy.png");
  const HostRun run = RunHost({script, Photo(), output});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Decode(output).pixels, Decode(Photo()).pixels);
}

// Every alpha value and colours that differ in each channel, written by
// libpng directly, go through the host and come back unchanged.
TEST(RoundTrip, AlphaSurvivesLoadAndSave) {
  const uint32_t width = 256, height = 3;
  std::vector<uint8_t> pixels(width * height * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 89 + i / 1024);
  for (uint32_t x = 0; x < width; ++x) pixels[4 * x + 3] = static_cast<uint8_t>(x);
  const std::string input = ScratchPath("alpha.png"), output = ScratchPath("alpha-copy.png");
  std::string error;
  ASSERT_TRUE(imageio::SaveImageFile(input, width, height, pixels.data(), &error)) << error;
  const std::string script = WriteScript("copy.lua", kCopyScript);
  const HostRun run = RunHost({script, input, output});
  ASSERT_EQ(run.status, 0) << run.err;
  const imageio::BgraImage back = Decode(output);
  EXPECT_EQ(back.width, width);
  EXPECT_EQ(back.height, height);
  EXPECT_EQ(back.pixels, pixels);
}

// An image the script builds pixel by pixel is saved in the module's byte
// order: colour 0xRRGGBB as bytes B, G, R, then alpha.
TEST(RoundTrip, ScriptPixelsLandInBgraOrder) {
  const std::string script = WriteScript("make.lua",
                                         "local img = image.new(2, 1)\n"
                                         "img:set(0, 0, 0x123456, 7)\n"
                                         "img:set(1, 0, 0xABCDEF)\n"
                                         "img:save(arg[1])\n");
  const std::string output = ScratchPath("made.png");
  const HostRun run = RunHost({script, output});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Decode(output).pixels, (std::vector<uint8_t>{0x56, 0x34, 0x12, 7, 0xEF, 0xCD, 0xAB, 255}));
}

TEST(RoundTrip, SavingOverAFileReplacesIt) {
  const std::string output = FileWith("replace-me.png", "old bytes");
  const std::string script = WriteScript("copy.lua", kCopyScript);
  const HostRun run = RunHost({script, Photo(), output});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Decode(output).pixels, Decode(Photo()).pixels);
}

}  // namespace
}  // namespace kest::host_test

namespace kest::host_test {
namespace {

const char* const kSaveScript = "local img = image.load(arg[1])\nimg:save(arg[2], tonumber(arg[3]))\n";

// The names img:save refuses: no file is written, not even for a moment.
TEST(SaveFormat, UnknownExtensionsAreRefusedAndWriteNothing) {
  const std::string script = WriteScript("save.lua", kSaveScript);
  for (const char* name : {"out.gif", "out", "out.png.bak", "out.jpg.tmp", "png", "dir.png/out"}) {
    const std::string output = ScratchPath(name);
    const HostRun run = RunHost({script, Photo(), output});
    EXPECT_EQ(run.status, 1) << name;
    ExpectErrorLine(
        run, ":2: image:save: " + output + ": unknown file type: the name must end in .png, .jpg or .jpeg");
    EXPECT_FALSE(FileExists(output)) << name;
  }
  EXPECT_EQ(ScratchEntriesEndingWith(".tmp"), std::vector<std::string>{});
}

// The extension, in any case, picks the format; the content, not the name,
// decides how a file is read back.
TEST(SaveFormat, ExtensionChoosesTheFormat) {
  const std::string script = WriteScript("save.lua", kSaveScript);
  const struct {
    const char* name;
    const char* signature;
  } cases[] = {{"a.png", "\x89PNG"},      {"b.PNG", "\x89PNG"},       {"c.jpg", "\xFF\xD8\xFF"},
               {"d.JPG", "\xFF\xD8\xFF"}, {"e.jpeg", "\xFF\xD8\xFF"}, {"f.Jpeg", "\xFF\xD8\xFF"}};
  for (const auto& c : cases) {
    const HostRun run = RunHost({script, Photo(), ScratchPath(c.name)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(ScratchPath(c.name)).rfind(c.signature, 0), 0u) << c.name;
  }
  // A JPEG under a PNG name loads as the JPEG it is.
  WriteFile(ScratchPath("jpeg-inside.png"), ReadFile(ScratchPath("c.jpg")));
  const HostRun run = RunHost({script, ScratchPath("jpeg-inside.png"), ScratchPath("again.png")});
  EXPECT_EQ(run.status, 0) << run.err;
}

// Mean absolute difference per channel byte, alpha left out.
double MeanDifference(const imageio::BgraImage& a, const imageio::BgraImage& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    if (i % 4 != 3) sum += std::abs(a.pixels[i] - b.pixels[i]);
  }
  return sum / (a.pixels.size() / 4 * 3);
}

// A JPEG saved by the host and loaded by it again is the photo up to the
// compression's loss, opaque, and the quality argument reaches the encoder.
TEST(SaveFormat, JpegRoundTripIsCloseAndQualityCounts) {
  const std::string save = WriteScript("save.lua", kSaveScript);
  const std::string copy = WriteScript("copy.lua", kCopyScript);
  for (const char* quality : {"95", "20"}) {
    const std::string jpeg = ScratchPath(std::string("q") + quality + ".jpg");
    ASSERT_EQ(RunHost({save, Photo(), jpeg, quality}).status, 0);
    const std::string back = ScratchPath(std::string("q") + quality + ".png");
    const HostRun run = RunHost({copy, jpeg, back});
    ASSERT_EQ(run.status, 0) << run.err;
    const imageio::BgraImage photo = Decode(Photo()), decoded = Decode(back);
    ASSERT_EQ(decoded.pixels.size(), photo.pixels.size());
    EXPECT_LT(MeanDifference(photo, decoded), std::string(quality) == "95" ? 2.0 : 8.0) << quality;
    for (std::size_t i = 3; i < decoded.pixels.size(); i += 4) ASSERT_EQ(decoded.pixels[i], 255);
  }
  EXPECT_LT(ReadFile(ScratchPath("q20.jpg")).size() * 2, ReadFile(ScratchPath("q95.jpg")).size());
}

TEST(SaveFormat, QualityErrors) {
  const std::string script = WriteScript("save.lua", kSaveScript);
  const struct {
    const char* name;
    const char* quality;
    std::string error;
  } cases[] = {
      {"q.png", "90", "a quality is for JPEG files only (PNG files are lossless)"},
      {"q.jpg", "0", "quality must be a whole number from 1 to 100"},
      {"q.jpg", "101", "quality must be a whole number from 1 to 100"},
      {"q.jpg", "50.5", "quality must be a whole number from 1 to 100"},
  };
  for (const auto& c : cases) {
    const HostRun run = RunHost({script, Photo(), ScratchPath(c.name), c.quality});
    EXPECT_EQ(run.status, 1) << c.quality;
    EXPECT_NE(run.FirstErrorLine().find(c.error), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(ScratchPath(c.name))) << c.quality;
  }
}

// Wider than a JPEG can be: refused before a file is made.
TEST(SaveFormat, JpegSizeLimit) {
  const std::string script = WriteScript("wide.lua", "image.new(65501, 1):save(arg[1])\n");
  const std::string output = ScratchPath("wide.jpg");
  const HostRun run = RunHost({script, output});
  EXPECT_EQ(run.status, 1);
  ExpectErrorLine(run, ":1: image:save: " + output +
                           ": too large for a JPEG file (65501 x 1 pixels; at most 65500 pixels a side)");
  EXPECT_FALSE(FileExists(output));
  EXPECT_EQ(ScratchEntriesEndingWith(".tmp"), std::vector<std::string>{});
}

}  // namespace
}  // namespace kest::host_test
