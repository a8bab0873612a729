// ColorEmboss through the Lua API on buffers the module must keep on the
// reference loop: image and map overlapping at an offset, where the walk
// from the last pixel down decides which map values were already rewritten.
// The counts exceed every vector step, so a vector loop chosen by mistake
// would show. The expected bytes come from the reference loop itself.
#include <cstddef>
#include <cstring>
#include <random>

#include "pixel/emboss_reference.h"
#include "tests/support/lua_state.h"

namespace kest::testing {
namespace {

struct OverlapCase {
  const char* name;
  std::ptrdiff_t map_offset;  // bytes from the image to the map
};

const OverlapCase kOverlapCases[] = {
    {"MapOnePixelAfter", 4},       {"MapOnePixelBefore", -4},     {"MapSevenPixelsAfter", 28},
    {"MapNinePixelsBefore", -36},  {"MapTwoBytesAfter", 2},       {"MapThreeBytesBefore", -3},
    {"MapStartsAtLastPixel", 396}, {"MapEndsAtFirstPixel", -396},
};

class ColorEmbossOverlapTest : public LuaStateTest, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(ColorEmbossOverlapTest, FollowsTheReferencePixelOrder) {
  constexpr int32_t kCount = 100;
  constexpr std::ptrdiff_t kMargin = 4 * kCount;
  std::mt19937 random(99);
  // Pixels down every branch: red 0 on a third, green 255 on a sixth.
  std::vector<uint8_t> before(2 * kMargin + 4 * kCount);
  for (std::size_t k = 0; k < before.size() / 4; ++k) {
    uint32_t value = static_cast<uint32_t>(random());
    if (k % 3 == 0) value &= 0xFF00FFFFu;
    if (k % 6 == 0) value |= 0x0000FF00u;
    StorePixel(&before[4 * k], value);
  }
  std::vector<uint8_t> expected = before;
  std::vector<uint8_t> actual = before;
  const std::ptrdiff_t offset = GetParam().map_offset;
  EmbossTint(0x3050FF, 0xFFD020, reinterpret_cast<Pixel*>(&expected[kMargin]),
             reinterpret_cast<const Pixel*>(&expected[kMargin + offset]), kCount);

  Require();
  ASSERT_EQ(Call("ColorEmboss", {Int(0x3050FF), Int(0xFFD020), Light(&actual[kMargin]),
                                 Light(&actual[kMargin + offset]), Int(kCount), Int(1)}),
            "");
  ASSERT_NE(expected, before) << "the case rewrites nothing";
  EXPECT_TRUE(actual == expected) << "differs from the reference loop";
}

INSTANTIATE_TEST_SUITE_P(Cases, ColorEmbossOverlapTest, ::testing::ValuesIn(kOverlapCases),
                         CaseName<ColorEmbossOverlapTest::ParamType>);

}  // namespace
}  // namespace kest::testing
