// Each example, run through kest-host on real photos, writes exactly the
// pixels that the module's scalar reference loops give for the same input.
// The palettes and colours are read from the examples themselves, so an
// edited example is checked as it now stands; a failure says where the
// pictures part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/palette_picker.h"
#include "imageio/whole_image.h"
#include "kest/color.h"
#include "kest/pixel.h"
#include "pixel/emboss_reference.h"
#include "pixel/reduce_reference.h"
#include "tests/host/host_process.h"

namespace kest::host_test {
namespace {

using Pixels = imageio::BgraImage;

Pixels Decode(const std::string& path) {
  Pixels image;
  std::string error;
  EXPECT_TRUE(imageio::LoadImageFile(path, &image, &error)) << error;
  return image;
}

std::vector<PaletteEntry> Entries(const std::vector<uint32_t>& colours) {
  std::vector<PaletteEntry> entries;
  for (uint32_t colour : colours) entries.push_back(EntryOf(colour));
  return entries;
}

PixelImage View(Pixels* image) {
  return PixelImage{reinterpret_cast<Pixel*>(image->pixels.data()), static_cast<int32_t>(image->width),
                    static_cast<int32_t>(image->height)};
}

void Reduce(bool carry, const std::vector<uint32_t>& colours, Pixels* image) {
  const std::vector<PaletteEntry> entries = Entries(colours);
  const PaletteView palette{entries.data(), static_cast<int32_t>(entries.size())};
  carry ? ReduceCarry(palette, View(image)) : ReduceNearest(palette, View(image));
}

void Tint(ColorNumber first, ColorNumber second, Pixels* image, const Pixels& map) {
  ASSERT_EQ(map.pixels.size(), image->pixels.size());
  EmbossTint(first, second, View(image).pixels, reinterpret_cast<const Pixel*>(map.pixels.data()),
             PixelCount(static_cast<int32_t>(image->width), static_cast<int32_t>(image->height)));
}

// The colour numbers written in an example after `marker`, up to `end` (a
// newline after `local A, B = ...`, a closing brace after a table).
std::vector<uint32_t> ColoursIn(const char* script, const std::string& marker, char end) {
  const std::string text = ReadFile(SourcePath(script));
  const std::size_t start = text.find(marker);
  if (start == std::string::npos) {
    ADD_FAILURE() << script << " has no \"" << marker << "\"";
    return {};
  }
  const std::size_t stop = text.find(end, start + marker.size());
  const std::string part = text.substr(start + marker.size(), stop - start - marker.size());
  std::vector<uint32_t> colours;
  for (std::size_t at = part.find("0x"); at != std::string::npos; at = part.find("0x", at + 2)) {
    colours.push_back(static_cast<uint32_t>(std::stoul(part.substr(at + 2), nullptr, 16)));
  }
  return colours;
}

Pixels RetroSideBySide(const Pixels& photo, const Pixels&) {
  Pixels nearest = photo, carried = photo;
  const std::vector<uint32_t> palette = ColoursIn("examples/retro_palette.lua", "local PALETTE = {", '}');
  EXPECT_EQ(palette.size(), 16u);
  Reduce(false, palette, &nearest);
  Reduce(true, palette, &carried);
  Pixels both;
  both.width = 2 * photo.width;
  both.height = photo.height;
  const std::size_t row = 4 * std::size_t{photo.width};
  for (uint32_t y = 0; y < photo.height; ++y) {
    both.pixels.insert(both.pixels.end(), nearest.pixels.begin() + y * row,
                       nearest.pixels.begin() + (y + 1) * row);
    both.pixels.insert(both.pixels.end(), carried.pixels.begin() + y * row,
                       carried.pixels.begin() + (y + 1) * row);
  }
  return both;
}

Pixels BlackAndWhite(const Pixels& photo, const Pixels&) {
  Pixels result = photo;
  Reduce(true, ColoursIn("examples/black_and_white.lua", "anm.ReduceColor(1, {", '}'), &result);
  return result;
}

Pixels Duotone(const Pixels& photo, const Pixels& map) {
  std::vector<uint32_t> greys;
  for (uint32_t level = 0; level < 256; ++level) greys.push_back(level * 0x010101);
  Pixels result = photo;
  Reduce(false, greys, &result);
  const std::vector<uint32_t> colours = ColoursIn("examples/duotone.lua", "local HIGHLIGHT, SHADOW =", '\n');
  if (colours.size() == 2) Tint(colours[0], colours[1], &result, map);
  return result;
}

Pixels EmbossBadge(const Pixels& photo, const Pixels& map) {
  Pixels result = photo;
  const std::vector<uint32_t> colours = ColoursIn("examples/emboss_badge.lua", "local LIGHT, SHADE =", '\n');
  if (colours.size() == 2) Tint(colours[0], colours[1], &result, map);
  return result;
}

// The photo's own colours, as image.palette picks them.
std::vector<uint32_t> PaletteOf(const Pixels& photo, int wanted) {
  std::vector<uint32_t> colours(wanted);
  const host::PickedPalette picked =
      host::PickColours(photo.pixels.data(), photo.pixels.size() / 4, wanted, colours.data());
  colours.resize(picked.count);
  return colours;
}

// Nearest (left) and carried (right) with the photo's 16 colours, and a
// strip of 24 rows below in which colour i (from 0) fills the columns from
// i * W / n up to (i + 1) * W / n, rounded down, of the sheet's width W.
Pixels PaletteSheet(const Pixels& photo, const Pixels&) {
  const std::vector<uint32_t> palette = PaletteOf(photo, 16);
  Pixels nearest = photo, carried = photo;
  Reduce(false, palette, &nearest);
  Reduce(true, palette, &carried);
  Pixels sheet;
  sheet.width = 2 * photo.width;
  sheet.height = photo.height + 24;
  const std::size_t row = 4 * std::size_t{photo.width};
  for (uint32_t y = 0; y < photo.height; ++y) {
    sheet.pixels.insert(sheet.pixels.end(), nearest.pixels.begin() + y * row,
                        nearest.pixels.begin() + (y + 1) * row);
    sheet.pixels.insert(sheet.pixels.end(), carried.pixels.begin() + y * row,
                        carried.pixels.begin() + (y + 1) * row);
  }
  std::vector<uint8_t> strip_row;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const std::size_t left = i * sheet.width / palette.size(), right = (i + 1) * sheet.width / palette.size();
    for (std::size_t x = left; x < right; ++x) {
      strip_row.insert(strip_row.end(), {BlueOf(palette[i]), GreenOf(palette[i]), RedOf(palette[i]), 255});
    }
  }
  for (uint32_t y = 0; y < 24; ++y)
    sheet.pixels.insert(sheet.pixels.end(), strip_row.begin(), strip_row.end());
  return sheet;
}

struct ExampleCase {
  const char* name;
  const char* script;
  const char* photo;
  bool writes_map;
  std::function<Pixels(const Pixels& photo, const Pixels& map)> expected;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const ExampleCase& c, std::ostream* os) { *os << c.name; }

// Same size and pixels; otherwise how many pixels differ, and the first of
// them with both values.
::testing::AssertionResult SamePixels(const Pixels& got, const Pixels& want) {
  if (got.width != want.width || got.height != want.height) {
    return ::testing::AssertionFailure()
           << got.width << " x " << got.height << " instead of " << want.width << " x " << want.height;
  }
  std::size_t differing = 0, first = 0;
  for (std::size_t i = got.pixels.size() / 4; i-- > 0;) {
    if (std::equal(&got.pixels[4 * i], &got.pixels[4 * i] + 4, &want.pixels[4 * i])) continue;
    ++differing;
    first = i;
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  const auto bgra = [&](const Pixels& image) {
    std::ostringstream text;
    text << std::hex;
    for (int c = 0; c < 4; ++c) text << (c ? " " : "") << int{image.pixels[4 * first + c]};
    return text.str();
  };
  return ::testing::AssertionFailure()
         << differing << " pixels differ, the first at x " << first % got.width << ", y " << first / got.width
         << ": BGRA " << bgra(got) << " instead of " << bgra(want);
}

class Example : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(Example, WritesTheModulesScalarResult) {
  const ExampleCase& c = GetParam();
  const std::string photo_path = SourcePath(c.photo);
  const std::string output = ScratchPath(std::string(c.name) + ".png");
  const std::string map_path = ScratchPath(std::string(c.name) + "-map.png");
  std::vector<std::string> arguments{SourcePath(c.script), photo_path, output};
  if (c.writes_map) arguments.push_back(map_path);
  const HostRun run = RunHost(arguments);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  const Pixels photo = Decode(photo_path);
  const Pixels written = Decode(output);
  const Pixels expected = c.expected(photo, c.writes_map ? Decode(map_path) : Pixels{});
  EXPECT_TRUE(SamePixels(written, expected));
  // The input is never touched.
  EXPECT_EQ(Decode(photo_path).pixels, photo.pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Photos, Example,
    ::testing::Values(
        ExampleCase{"retro_cat", "examples/retro_palette.lua", "assets/chelsea.png", false, RetroSideBySide},
        ExampleCase{"black_and_white_cat", "examples/black_and_white.lua", "assets/chelsea.png", false,
                    BlackAndWhite},
        ExampleCase{"black_and_white_coffee", "examples/black_and_white.lua", "assets/coffee-1080p.png",
                    false, BlackAndWhite},
        ExampleCase{"duotone_cat", "examples/duotone.lua", "assets/chelsea.png", true, Duotone},
        ExampleCase{"emboss_badge_cat", "examples/emboss_badge.lua", "assets/chelsea.png", true, EmbossBadge},
        ExampleCase{"palette_cat", "examples/palette.lua", "assets/chelsea.png", false, PaletteSheet},
        ExampleCase{"palette_coffee", "examples/palette.lua", "assets/coffee-1080p.png", false,
                    PaletteSheet}),
    [](const ::testing::TestParamInfo<ExampleCase>& param_info) {
      return std::string(param_info.param.name);
    });

// A map the examples draw must steer something: a map that left every pixel
// alone would make the tint checks above pass on an untouched photo.
TEST(Example, MapsChangeThePhoto) {
  for (const char* script : {"examples/duotone.lua", "examples/emboss_badge.lua"}) {
    const std::string output = ScratchPath("changed.png"), map = ScratchPath("changed-map.png");
    const HostRun run = RunHost({SourcePath(script), SourcePath("assets/chelsea.png"), output, map});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(SamePixels(Decode(output), Decode(SourcePath("assets/chelsea.png")))) << script;
  }
}

TEST(Example, RefusesToWriteOverItsInput) {
  const std::string input = ScratchPath("keep-me.png");
  WriteFile(input, ReadFile(SourcePath("assets/chelsea.png")));
  const HostRun run = RunHost({SourcePath("examples/black_and_white.lua"), input, input});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(ReadFile(input), ReadFile(SourcePath("assets/chelsea.png")));
}

TEST(Example, BadInputLeavesNoOutput) {
  const std::string input = ScratchPath("not-a-photo.png");
  WriteFile(input, "");
  const std::string output = ScratchPath("never.png");
  const HostRun run = RunHost({SourcePath("examples/retro_palette.lua"), input, output});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.FirstErrorLine().find("kest-host: "), 0u) << run.err;
  EXPECT_NE(run.FirstErrorLine().find(input + ": empty file"), std::string::npos) << run.err;
  EXPECT_FALSE(FileExists(output));
}

}  // namespace
}  // namespace kest::host_test

namespace kest::host_test {
namespace {

// The batch example over a small folder: two photos (one of them a JPEG),
// a broken one and a file that is no photo. Each photo comes out under its
// own name, in its own 8 colours with the error carried; the broken one is
// reported and skipped, which makes the exit status 1; the text file is
// left alone; a line of progress for each photo.
TEST(Example, BatchOverAFolder) {
  const std::string input = ScratchPath("batch-in"), output = ScratchPath("batch-out");
  std::filesystem::create_directories(input);
  std::filesystem::create_directories(output);
  WriteFile(input + "/cat.png", ReadFile(SourcePath("assets/chelsea.png")));
  WriteFile(input + "/broken.png", "not a photo");
  WriteFile(input + "/notes.txt", "a file that is no photo");
  const std::string to_jpeg = WriteScript("to-jpeg.lua", "image.load(arg[1]):save(arg[2])\n");
  ASSERT_EQ(RunHost({to_jpeg, SourcePath("assets/chelsea.png"), input + "/Cat2.JPG"}).status, 0);

  const HostRun run = RunHost({SourcePath("examples/batch.lua"), input, output});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("[1/3] Cat2.JPG: 451 x 300, 8 colours, "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[3/3] cat.png: 451 x 300, 8 colours, "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("2 of 3 written to " + output), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("[2/3] broken.png: failed: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("not a PNG or JPEG file"), std::string::npos) << run.err;

  Pixels expected = Decode(SourcePath("assets/chelsea.png"));
  Reduce(true, PaletteOf(expected, 8), &expected);
  EXPECT_TRUE(SamePixels(Decode(output + "/cat.png"), expected));
  EXPECT_EQ(ReadFile(output + "/Cat2.JPG").rfind("\xFF\xD8\xFF", 0), 0u);
  EXPECT_FALSE(FileExists(output + "/broken.png"));
  EXPECT_FALSE(FileExists(output + "/notes.txt"));

  // Without the broken photo every one is written.
  std::filesystem::remove(input + "/broken.png");
  EXPECT_EQ(RunHost({SourcePath("examples/batch.lua"), input, output}).status, 0);
}

TEST(Example, BatchNeedsAnOutputFolder) {
  const std::string input = ScratchPath("batch-in-2");
  std::filesystem::create_directories(input);
  const HostRun run = RunHost({SourcePath("examples/batch.lua"), input, ScratchPath("missing-out")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.FirstErrorLine().find("image.list: " + ScratchPath("missing-out") +
                                      ": cannot open the folder (No such file or directory)"),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace kest::host_test
