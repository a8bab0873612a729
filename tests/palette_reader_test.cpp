// How palette numbers become entries, seen through a one-entry palette: the
// single pixel of the buffer takes that entry's bytes whatever it was.
#include <cmath>
#include <limits>

#include "kest/color.h"
#include "tests/support/lua_state.h"

namespace kest::testing {
namespace {

struct EntryCase {
  const char* palette;    // Lua expression
  uint32_t expected_bgr;  // bytes 0..2 of the pixel, as 0xRRGGBB
};

const EntryCase kEntryCases[] = {
    {"{0xFF0000}", 0xFF0000},
    {"{0x123456}", 0x123456},
    {"{-1}", 0xFFFFFF},
    {"{-1.5}", 0xFFFFFF},  // toward zero, so -1
    {"{-0x123456}", 0xEDCBAA},
    {"{0x1000000 + 5}", 0x000005},
    {"{2^53 + 0x123456}", 0x123456},
    {"{-2^40 + 5}", 0x000005},
    {"{255.9}", 0x0000FF},
    {"{-0.5}", 0x000000},
    {"{true}", 0x000000},
    {"{{}}", 0x000000},
    {"{'0x10'}", 0x000010},
    {"{' 258 '}", 0x000102},
    {"{'12abc'}", 0x000000},
    {"{1e30}", 0x000000},
    {"{0/0}", 0x000000},
    {"{1/0}", 0x000000},
    {"{-1/0}", 0x000000},
    {"{2^63}", 0x000000},
    {"{-2^63}", 0x000000},
    {"{2^62 + 2^23}", 0x800000},
};

class PaletteEntryTest : public LuaStateTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(PaletteEntryTest, ConvertsTheNumberAsDocumented) {
  Require();
  GuardedPixels image({0x77ABCDEF});
  ASSERT_EQ(Call("ReduceColor", {Int(0), Lua(GetParam().palette), Light(image.data()), Int(1), Int(1)}), "");
  EXPECT_EQ(image.Pixel(0), 0x77000000u | GetParam().expected_bgr) << GetParam().palette;
  EXPECT_TRUE(image.GuardIntact());
}

INSTANTIATE_TEST_SUITE_P(Cases, PaletteEntryTest, ::testing::ValuesIn(kEntryCases));

TEST(TruncateToInt64, HandlesTheEdgesOfTheRange) {
  EXPECT_EQ(TruncateToInt64(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(TruncateToInt64(9223372036854774784.0), 9223372036854774784);  // largest below 2^63
  EXPECT_EQ(TruncateToInt64(9223372036854775808.0), 0);
  EXPECT_EQ(TruncateToInt64(std::nan("")), 0);
  // The same at run time, where the compiler cannot fold the comparisons.
  volatile double nan = std::nan("");
  volatile double huge = 1e300;
  EXPECT_EQ(TruncateToInt64(nan), 0);
  EXPECT_EQ(TruncateToInt64(-nan), 0);
  EXPECT_EQ(TruncateToInt64(huge), 0);
  EXPECT_EQ(TruncateToInt64(-2.9), -2);
}

TEST_F(LuaStateTest, EntriesAreReadThroughIndexMetamethodsAndTheRawLength) {
  Require();
  // Key 2 is a hole that __index fills; the length is what `#` says in the
  // running interpreter, which differs between runtimes for such a table.
  MustRun(
      "palette = setmetatable({0x000001, nil, 0x000003}, { __index = function(t, k)"
      " if k == 2 then return 0x000002 end end, __len = function() return 0 end })"
      " expected = (#palette >= 2) and 0x000002 or 0x000001");
  GuardedPixels image({0x00000002});
  ASSERT_EQ(Call("ReduceColor", {Int(0), Lua("palette"), Light(image.data()), Int(1), Int(1)}), "");
  MustRun("actual = " + std::to_string(image.Pixel(0)) + " assert(actual == expected, actual)");
}

TEST_F(LuaStateTest, AnErrorRaisedWhileReadingAnEntryArrivesUnchanged) {
  Require();
  GuardedPixels image({0x11223344});
  SetLight("buffer", image.data());
  MustRun(
      "token = {} palette = {1, 2, 3, 4} palette[2] = nil assert(#palette == 4)"
      " setmetatable(palette, { __index = function() error(token) end })"
      " local ok, e = pcall(kest.anm.ReduceColor, 0, palette, buffer, 1, 1)"
      " assert(not ok and rawequal(e, token), tostring(e))");
  EXPECT_EQ(image.Pixel(0), 0x11223344u) << "a raising call leaves the buffer as it was";
}

}  // namespace
}  // namespace kest::testing
