// The bundled frame decodes to the documented size, a save and load gives
// back every byte, alpha included, and a failure names the file.
#include "imageio/whole_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kest::imageio {
namespace {

TEST(WholeImage, BundledFrameIsFullHd) {
  BgraImage frame;
  std::string error;
  ASSERT_TRUE(LoadImageFile(std::string(KEST_ASSETS_DIR) + "/coffee-1080p.png", &frame, &error)) << error;
  EXPECT_EQ(frame.width, 1920u);
  EXPECT_EQ(frame.height, 1080u);
  EXPECT_EQ(frame.pixels.size(), 1920u * 1080u * 4u);
}

TEST(WholeImage, SaveThenLoadIsExact) {
  std::vector<uint8_t> pixels(7 * 3 * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + 11);
  const std::string path = ::testing::TempDir() + "whole_image_round_trip.png";
  std::string error;
  ASSERT_TRUE(SaveImageFile(path, 7, 3, pixels.data(), &error)) << error;
  BgraImage back;
  ASSERT_TRUE(LoadImageFile(path, &back, &error)) << error;
  std::remove(path.c_str());
  EXPECT_EQ(back.width, 7u);
  EXPECT_EQ(back.height, 3u);
  EXPECT_EQ(back.pixels, pixels);
}

TEST(WholeImage, MissingFileNamesTheFile) {
  BgraImage image;
  std::string error;
  EXPECT_FALSE(LoadImageFile("no-such-file.png", &image, &error));
  EXPECT_NE(error.find("no-such-file.png"), std::string::npos) << error;
}

}  // namespace
}  // namespace kest::imageio
