// ColorEmboss through the Lua API.
#include "tests/support/expected_messages.h"
#include "tests/support/lua_state.h"

namespace kest::testing {
namespace {

// Calls ColorEmboss through the Lua state and holds it to literal pixels, return values and error
// texts. Each map pixel steers the image pixel of the same index: red above 0 is the weight of the
// first colour, and at red 0 the second colour weighs 255 minus green. Tables drive the blending,
// pixel count and error tests, while single tests take shared buffers and the returned value.
// Every test has to load the module with Require before its first Call, and buffers given as full
// userdata must exist as Lua globals before an argument names them.
struct EmbossCase {
  const char* name;
  const char* first;  // Lua expressions for the two colours
  const char* second;
  uint32_t map;     // map pixel, 0xAARRGGBB
  uint32_t before;  // image pixel
  uint32_t after;
};

// A channel becomes (colour * w + old * (255 - w)) / 255, rounded down, and the top byte stays as
// it was. With map green 128 and red 0, w is 127 for the second colour, so 200 over black gives
// 200 * 128 / 255 = 100, or 0x64. With map red 1, w is 1: 255 falls to 254 and 1 falls to 0.
const EmbossCase kEmbossCases[] = {
    {"MapRedFullGivesTheFirstColour", "0x123456", "0xABCDEF", 0x00FF0000, 0x7F808080, 0x7F123456},
    {"MapBlackGivesTheSecondColour", "0x123456", "0xABCDEF", 0x00000000, 0x7F808080, 0x7FABCDEF},
    {"MapGreenFullLeavesThePixel", "0x123456", "0xABCDEF", 0xFF00FF00, 0x7F808080, 0x7F808080},
    {"MapGreenHalfWeighsTowardTheSecond", "0", "0x000000", 0x00008000, 0x01C8C8C8, 0x01646464},
    {"SmallestWeightRoundsDown", "0", "0", 0x00010000, 0x02FF01FF, 0x02FE00FE},
    {"RedRulesOverGreen", "0x000000", "0xFFFFFF", 0x0001FF00, 0x03FFFFFF, 0x03FEFEFE},
    {"MapBlueAndFourthAreIgnored", "0x000000", "0xFFFFFF", 0xFF00FFFF, 0x04102030, 0x04102030},
    {"ChannelsMixIndependently", "0xFF0000", "0", 0x00800000, 0x05000000 | 0x0000FF,
     // w = 128: red 0 -> 255*128/255 = 128, green 0 -> 0, blue 255 -> 255*127/255 = 127
     0x0580007F},
    {"HighBitsOfColoursAreIgnored", "0x7F123456", "-1", 0x00000000, 0x06000000, 0x06FFFFFF},
    {"NonNumericColoursReadAsZero", "'x'", "nil", 0x00FF0000, 0x07FFFFFF, 0x07000000},
    {"NumericStringColours", "'0x123456'", "0", 0x00FF0000, 0x08000000, 0x08123456},
};

class ColorEmbossCaseTest : public LuaStateTest, public ::testing::WithParamInterface<EmbossCase> {};

TEST_P(ColorEmbossCaseTest, TintsAsDocumented) {
  const EmbossCase& c = GetParam();
  Require();
  GuardedPixels image({c.before, c.before});
  GuardedPixels map({c.map, c.map});
  ASSERT_EQ(Call("ColorEmboss",
                 {Lua(c.first), Lua(c.second), Light(image.data()), Light(map.data()), Int(2), Int(1)}),
            "");
  EXPECT_EQ(image.Pixels(), (std::vector<uint32_t>{c.after, c.after}));
  // The map is input only, so it must come back unchanged.
  EXPECT_EQ(map.Pixels(), (std::vector<uint32_t>{c.map, c.map}));
  EXPECT_TRUE(image.GuardIntact());
}

INSTANTIATE_TEST_SUITE_P(Cases, ColorEmbossCaseTest, ::testing::ValuesIn(kEmbossCases),
                         CaseName<ColorEmbossCaseTest::ParamType>);

TEST_F(LuaStateTest, ColorEmbossWithTheMapAsTheImageSteersEachPixelByItsOwnColour) {
  Require();
  // Pixel 0: red 255 -> becomes the first colour. Pixel 1: red 0, green 255
  // -> unchanged. Pixel 2: red 0, green 0, blue 9 -> becomes the second.
  GuardedPixels image({0x11FF0000, 0x2200FF00, 0x33000009});
  // Image and map are one buffer, so a pixel's red and green must both be read before that pixel
  // is written.
  ASSERT_EQ(Call("ColorEmboss",
                 {Int(0x0A0B0C), Int(0x010203), Light(image.data()), Light(image.data()), Int(3), Int(1)}),
            "");
  EXPECT_EQ(image.Pixels(), (std::vector<uint32_t>{0x110A0B0C, 0x2200FF00, 0x33010203}));
}

TEST_F(LuaStateTest, ColorEmbossWithAnOverlappingMapReadsPixelsAlreadyRewritten) {
  Require();
  // The map starts one pixel after the image, so map pixel k is image pixel
  // k + 1. Going from the last pixel down, pixel 1 is steered by pixel 2 as
  // it stood (red 255: becomes 0xFF0000), and pixel 0 by pixel 1 as just
  // rewritten (red 255 again), not by its old value (green 255: unchanged).
  GuardedPixels image({0x00000000, 0x0000FF00, 0x00FF0000});
  ASSERT_EQ(Call("ColorEmboss", {Int(0xFF0000), Int(0x0000FF), Light(image.data()), Light(image.data() + 4),
                                 Int(2), Int(1)}),
            "");
  // Only pixel 0 tells the two orders apart: a walk from the first pixel up would leave it
  // 0x00000000.
  EXPECT_EQ(image.Pixels(), (std::vector<uint32_t>{0x00FF0000, 0x00FF0000, 0x00FF0000}));
}

TEST_F(LuaStateTest, ColorEmbossReturnsTheTopValueAfterDroppingThree) {
  Require();
  NewFullBuffer("image", 4, {0x00FFFFFF});
  NewFullBuffer("map", 4, {0x00FF0000});
  // Six arguments less three leave the two colours and the image, so the image is on top.
  ASSERT_EQ(Call("ColorEmboss", {Int(0), Int(0), Lua("image"), Lua("map"), Int(1), Int(1)}), "");
  EXPECT_EQ(ResultsAsText(), "userdata");
  EXPECT_TRUE(ResultIs(0, "image"));
  // A seventh argument moves the top up by one, and the same rule now yields the map.
  ASSERT_EQ(Call("ColorEmboss", {Int(0), Int(0), Lua("image"), Lua("map"), Int(1), Int(1), Int(9)}), "");
  EXPECT_TRUE(ResultIs(0, "map"));
  // A count of zero changes no pixel but still returns the image.
  ASSERT_EQ(Call("ColorEmboss", {Int(0), Int(0), Lua("image"), Lua("map"), Int(0), Int(1)}), "");
  EXPECT_TRUE(ResultIs(0, "image"));
}

struct EmbossCountCase {
  const char* width;
  const char* height;
  bool touched;
};

// The count is width times height in 32 bits, and a count of zero or less touches nothing. 65536 *
// 65536 is 2^32, which wraps to 0, while -1 * -1 is 1 and does rewrite the pixel.
const EmbossCountCase kEmbossCountCases[] = {
    {"0", "1", false},         {"1", "0", false},  {"-1", "1", false},
    {"65536", "65536", false}, {"'1'", "1", true}, {"-1", "-1", true},
};

class ColorEmbossCountTest : public LuaStateTest, public ::testing::WithParamInterface<EmbossCountCase> {};

TEST_P(ColorEmbossCountTest, TouchesOnlyCountedPixels) {
  Require();
  GuardedPixels image({0x00FFFFFF});
  GuardedPixels map({0x00FF0000});
  ASSERT_EQ(Call("ColorEmboss", {Int(0), Int(0), Light(image.data()), Light(map.data()),
                                 Lua(GetParam().width), Lua(GetParam().height)}),
            "");
  // Map red 255 with a black first colour turns a counted pixel from white to black, so one value
  // shows whether it was visited.
  EXPECT_EQ(image.Pixel(0), GetParam().touched ? 0x00000000u : 0x00FFFFFFu);
  EXPECT_TRUE(image.GuardIntact());
}

// These cases have no name field, so googletest numbers them.
INSTANTIATE_TEST_SUITE_P(Cases, ColorEmbossCountTest, ::testing::ValuesIn(kEmbossCountCases));

struct EmbossErrorCase {
  const char* name;
  const char* arguments;  // `image`, `map`: 1-pixel full userdata; `short`: 3 bytes
  const char* message;
};

#define KEST_TOO_SMALL(arg, needed, actual) KEST_EXPECTED_TOO_SMALL("kest::ColorEmboss", arg, needed, actual)

// The image is checked before the map, and both before a missing width or height is noticed. Sizes
// are in bytes, four to a pixel: two pixels need 8, and a 4-byte map fails. Light userdata carries
// no size, so in that case the image passes and argument 4 is the one reported.
const EmbossErrorCase kEmbossErrorCases[] = {
    {"NoArguments", "", "bad argument #3 to 'ColorEmboss' (userdata expected, got no value)"},
    {"ImageCheckedFirst", "0, 0, 'x', nil, 1, 1",
     "bad argument #3 to 'ColorEmboss' (userdata expected, got string)"},
    {"MapMissing", "0, 0, image", "bad argument #4 to 'ColorEmboss' (userdata expected, got no value)"},
    {"MapNullLight", "0, 0, image, null, 1, 1",
     "bad argument #4 to 'ColorEmboss' (userdata expected, got userdata)"},
    {"ImageTooSmall", "0, 0, short, map, 1, 1", KEST_TOO_SMALL("3", "4", "3")},
    {"ImageTooSmallBeforeMapTooSmall", "0, 0, short, short, 1, 1", KEST_TOO_SMALL("3", "4", "3")},
    {"MapTooSmall", "0, 0, image, short, 1, 1", KEST_TOO_SMALL("4", "4", "3")},
    {"MapTooSmallForTwoPixels", "0, 0, light, image, 2, 1", KEST_TOO_SMALL("4", "8", "4")},
};

#undef KEST_TOO_SMALL

class ColorEmbossErrorTest : public LuaStateTest, public ::testing::WithParamInterface<EmbossErrorCase> {};

TEST_P(ColorEmbossErrorTest, RaisesTheDocumentedErrorAndTouchesNothing) {
  Require();
  uint8_t* image = NewFullBuffer("image", 4, {0x00FFFFFF});
  NewFullBuffer("map", 4, {0x00FF0000});
  uint8_t* shorter = NewFullBuffer("short", 3, {});
  // Two pixels, since the case that passes `light` asks for a count of 2.
  GuardedPixels light({0x00FFFFFF, 0x00FFFFFF});
  SetLight("light", light.data());
  SetLight("null", nullptr);
  // Only the end is compared, because an error raised from a Lua chunk can carry the caller's
  // position in front.
  EXPECT_TRUE(EndsWith(ErrorFromLua("ColorEmboss", GetParam().arguments), GetParam().message));
  // Both colours are 0 in the cases that reach a size check, so a pixel blended before the error
  // would have turned black.
  EXPECT_EQ(LoadPixel(image), 0x00FFFFFFu);
  EXPECT_EQ(shorter[0] | shorter[1] | shorter[2], 0);
  EXPECT_EQ(light.Pixels(), (std::vector<uint32_t>{0x00FFFFFF, 0x00FFFFFF}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ColorEmbossErrorTest, ::testing::ValuesIn(kEmbossErrorCases),
                         CaseName<ColorEmbossErrorTest::ParamType>);

}  // namespace
}  // namespace kest::testing
