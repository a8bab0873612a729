// Each example, run through kest-host on real photos, writes exactly the
// pixels that the module's scalar reference loops give for the same input.
// The palettes and colours below are the ones written in the examples.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "imageio/png_io.h"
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
  EXPECT_TRUE(imageio::LoadPng(path, &image, &error)) << error;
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

const std::vector<uint32_t> kRetroPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

Pixels RetroSideBySide(const Pixels& photo, const Pixels&) {
  Pixels nearest = photo, carried = photo;
  Reduce(false, kRetroPalette, &nearest);
  Reduce(true, kRetroPalette, &carried);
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
  Reduce(true, {0x000000, 0xFFFFFF}, &result);
  return result;
}

Pixels Duotone(const Pixels& photo, const Pixels& map) {
  std::vector<uint32_t> greys;
  for (uint32_t level = 0; level < 256; ++level) greys.push_back(level * 0x010101);
  Pixels result = photo;
  Reduce(false, greys, &result);
  Tint(0xFFE4A0, 0x1B2A6B, &result, map);
  return result;
}

Pixels EmbossBadge(const Pixels& photo, const Pixels& map) {
  Pixels result = photo;
  Tint(0xFFF4D0, 0x2A1A08, &result, map);
  return result;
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

// FNV-1a over the decoded bytes: a short number to compare and print.
uint64_t Checksum(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 1469598103934665603u;
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211u;
  return hash;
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
  EXPECT_EQ(written.width, expected.width);
  EXPECT_EQ(written.height, expected.height);
  EXPECT_EQ(Checksum(written.pixels), Checksum(expected.pixels));
  // The input is never touched.
  EXPECT_EQ(Decode(photo_path).pixels, photo.pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Photos, Example,
    ::testing::Values(ExampleCase{"retro_cat", "examples/retro_palette.lua", "assets/chelsea.png", false,
                                  RetroSideBySide},
                      ExampleCase{"black_and_white_cat", "examples/black_and_white.lua", "assets/chelsea.png",
                                  false, BlackAndWhite},
                      ExampleCase{"black_and_white_coffee", "examples/black_and_white.lua",
                                  "assets/coffee-1080p.png", false, BlackAndWhite},
                      ExampleCase{"duotone_cat", "examples/duotone.lua", "assets/chelsea.png", true, Duotone},
                      ExampleCase{"emboss_badge_cat", "examples/emboss_badge.lua", "assets/chelsea.png", true,
                                  EmbossBadge}),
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
    EXPECT_NE(Checksum(Decode(output).pixels), Checksum(Decode(SourcePath("assets/chelsea.png")).pixels))
        << script;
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
