// ReduceColor through the Lua API: results, modes, returns, errors and their
// order, and the buffer left as it was by every call that raises.
#include "tests/support/expected_messages.h"
#include "tests/support/lua_state.h"

namespace kest::testing {
namespace {

// Runs kest.anm.ReduceColor inside a Lua state and checks the pixels, return values or error text
// that come out. The parameterized suites take rows from case tables whose arguments are mostly
// Lua source text, so a row can pass a string, nil or table where a number is expected. Require
// comes before the first call in each test. The buffers' addresses stay on the C++ side, so pixels
// can be read back once Lua has returned.
constexpr const char* kBlackWhite = "{0x000000, 0xFFFFFF}";

struct ReduceCase {
  // GoogleTest takes only letters, digits and underscores in such names and rejects duplicates
  // within a suite.
  const char* name;
  const char* mode;     // Lua expression
  const char* palette;  // Lua expression
  std::vector<uint32_t> before;
  // Carry rows are worked out from the last pixel to the first. Greys 60, 100, 200: 200 turns
  // white and passes on 200 - 255 = -55; 100 - 55 = 45 turns black and passes on its own 100, not
  // the 45; 60 + 100 = 160 turns white. Passing on 45 would give 105, which is black.
  std::vector<uint32_t> after;
};

// Pixels are written 0xFFRRGGBB with a distinct fourth byte, which must
// survive every call.
const ReduceCase kReduceCases[] = {
    {"NearestGreyGoesWhite", "0", kBlackWhite, {0x11808080, 0x22808080}, {0x11FFFFFF, 0x22FFFFFF}},
    {"CarryPassesTheErrorToThePixelBefore",
     "1",
     kBlackWhite,
     {0x11808080, 0x22808080},
     {0x11000000, 0x22FFFFFF}},
    {"CarryUsesTheOwnColourNotTheAdjustedOne",
     "1",
     kBlackWhite,
     {0x013C3C3C, 0x02646464, 0x03C8C8C8},
     {0x01FFFFFF, 0x02000000, 0x03FFFFFF}},
    {"CarryAtTheChannelLimits",
     "1",
     "{0x000000, 0x808080, 0xFFFFFF}",
     {0x00F0F0F0, 0x00101010, 0x00FFFFFF, 0x00000000},
     // From the last pixel: 0 -> black, carry 0; 255 -> white, carry 0;
     // 16 -> black, carry +16; 240 + 16 = 256 clamps to 255 -> white.
     {0x00FFFFFF, 0x00000000, 0x00FFFFFF, 0x00000000}},
    {"CarryCrossesRowEnds", "1", kBlackWhite, {0x00808080, 0x00808080}, {0x00000000, 0x00FFFFFF}},
    {"TieGoesToTheFirstListed", "0", "{0x000010, 0x100000}", {0x00080008}, {0x00000010}},
    {"TieGoesToTheFirstListedReversed", "0", "{0x100000, 0x000010}", {0x00080008}, {0x00100000}},
    {"DuplicateEntriesTakeTheFirst", "1", "{0x102030, 0x102030, 0x000000}", {0x00102030}, {0x00102030}},
    {"ExactColourIsKept", "0", "{0x000000, 0x123456, 0xFFFFFF}", {0xFF123456}, {0xFF123456}},
    {"DistanceIsTheSumOfAbsoluteDifferences",
     "0",
     "{0x2F2F2F, 0x640000}",
     {0x00000000},
     // 47 * 3 = 141 against 100; a squared distance would pick the first
     {0x00640000}},
    {"OneEntryPaintsEverything",
     "1",
     "{0xABCDEF}",
     {0x00000000, 0x99FFFFFF, 0x12345678},
     {0x00ABCDEF, 0x99ABCDEF, 0x12ABCDEF}},
};

// LuaStateTest is already a GoogleTest fixture, so only WithParamInterface is added; TestWithParam
// would bring in a second ::testing::Test base.
class ReduceColorCaseTest : public LuaStateTest, public ::testing::WithParamInterface<ReduceCase> {};

TEST_P(ReduceColorCaseTest, RewritesBytesZeroToTwoOnly) {
  const ReduceCase& c = GetParam();
  Require();
  GuardedPixels image(c.before);
  ASSERT_EQ(Call("ReduceColor", {Lua(c.mode), Lua(c.palette), Light(image.data()),
                                 Int(static_cast<lua_Integer>(c.before.size())), Int(1)}),
            "");
  EXPECT_EQ(image.Pixels(), c.after);
  EXPECT_TRUE(image.GuardIntact());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReduceColorCaseTest, ::testing::ValuesIn(kReduceCases),
                         CaseName<ReduceColorCaseTest::ParamType>);

// Two grey pixels: the nearest mode makes both white, the carry mode makes
// the first black, so each mode value shows which mode it selected.
struct ModeCase {
  const char* mode;
  bool carry;
};

// 257 and 2^32 + 1 would both become 1 if the mode were cut to 8 or 32 bits, so they must still
// select nearest. Strings that Lua reads as the number 1 count as 1, spaces and hex included.
// Values that are no number select nearest instead of raising.
const ModeCase kModeCases[] = {
    {"0", false},     {"2", false},    {"-1", false}, {"257", false}, {"2^32 + 1", false},
    {"'abc'", false}, {"nil", false},  {"{}", false}, {"1", true},    {"'1'", true},
    {"' 1 '", true},  {"'0x1'", true}, {"1.0", true},
};

class ReduceColorModeTest : public LuaStateTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ReduceColorModeTest, OnlyOneSelectsTheCarry) {
  Require();
  GuardedPixels image({0x00808080, 0x00808080});
  ASSERT_EQ(
      Call("ReduceColor", {Lua(GetParam().mode), Lua(kBlackWhite), Light(image.data()), Int(2), Int(1)}), "");
  // The second pixel is white in both modes, so only the first one tells. Grey 128 is nearer to
  // 255 than to 0; with the carry the first pixel becomes 128 + (128 - 255) = 1, which goes black.
  EXPECT_EQ(image.Pixel(0), GetParam().carry ? 0x00000000u : 0x00FFFFFFu) << GetParam().mode;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReduceColorModeTest, ::testing::ValuesIn(kModeCases));

TEST_F(LuaStateTest, ReduceColorWithNoModeArgumentAtAllIsTheNearestMode) {
  Require();
  GuardedPixels image({0x00808080, 0x00808080});
  SetLight("buffer", image.data());
  // The explicit nil holds the first place, so the palette is still argument 2.
  MustRun("local f = kest.anm.ReduceColor f(nil, {0, 0xFFFFFF}, buffer, 2, 1)");
  EXPECT_EQ(image.Pixel(0), 0x00FFFFFFu);
}

// Sizes whose product, taken modulo 2^32 as a signed number, is the count.
struct CountCase {
  const char* width;
  const char* height;
  std::size_t touched;  // pixels rewritten out of the 4 given
};

// Only the sign of the wrapped product matters, not that of each factor: -2 by -2 gives 4 pixels,
// while -1 by 4 gives -4 and touches none. Text that is no number and nil act as 0 and raise
// nothing.
const CountCase kCountCases[] = {
    {"0", "4", 0},
    {"4", "0", 0},
    {"-1", "4", 0},
    {"-2", "-2", 4},
    {"65536", "65536", 0},     // 2^32 wraps to 0
    {"65537", "65535", 0},     // 2^32 - 1 wraps to -1
    {"2", "-2147483647", 2},   // -2^32 + 2 wraps to 2
    {"-2147483648", "-1", 0},  // 2^31 wraps to -2^31
    {"'2'", "'2'", 4},
    {"'x'", "4", 0},
    {"nil", "4", 0},
    {"3", "1", 3},
};

class ReduceColorCountTest : public LuaStateTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(ReduceColorCountTest, TouchesExactlyTheCountedPixels) {
  const CountCase& c = GetParam();
  Require();
  GuardedPixels image({0x01010101, 0x02020202, 0x03030303, 0x04040404});
  ASSERT_EQ(
      Call("ReduceColor", {Int(0), Lua("{0xFFFFFF}"), Light(image.data()), Lua(c.width), Lua(c.height)}), "");
  for (std::size_t k = 0; k < 4; ++k) {
    const uint32_t before = 0x01010101u * static_cast<uint32_t>(k + 1);
    // The OR sets bytes 0 to 2 to the white entry and keeps byte 3: 0x02020202 becomes 0x02FFFFFF.
    const uint32_t expected = k < c.touched ? (before | 0x00FFFFFF) : before;
    EXPECT_EQ(image.Pixel(k), expected) << c.width << " x " << c.height << ", pixel " << k;
  }
  EXPECT_TRUE(image.GuardIntact());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReduceColorCountTest, ::testing::ValuesIn(kCountCases));

TEST_F(LuaStateTest, ReduceColorReturnsTheThreeTopmostArguments) {
  Require();
  uint8_t* block = NewFullBuffer("buffer", 8, {0x00808080, 0x00808080});
  ASSERT_EQ(Call("ReduceColor", {Int(1), Lua("{0, 0xFFFFFF}"), Lua("buffer"), Int(2), Int(1)}), "");
  EXPECT_EQ(ResultsAsText(), "userdata 2 1");
  EXPECT_TRUE(ResultIs(0, "buffer"));
  EXPECT_EQ(LoadPixel(block), 0x00000000u);
  EXPECT_EQ(LoadPixel(block + 4), 0x00FFFFFFu);

  // A sixth argument shifts the window: the buffer drops out of the results and the extra string
  // comes last.
  ASSERT_EQ(Call("ReduceColor", {Int(1), Lua("{0}"), Lua("buffer"), Int(2), Int(1), Str("x")}), "");
  EXPECT_EQ(ResultsAsText(), "2 1 string");
  // An empty palette is accepted when the count is 0; with pixels to paint it is an error, as
  // kErrorCases has it.
  ASSERT_EQ(Call("ReduceColor", {Int(1), Lua("{}"), Lua("buffer"), Int(0), Int(1)}), "");
  EXPECT_EQ(ResultsAsText(), "userdata 0 1");
}

// A call that raises must leave the buffer as it was.
struct ErrorCase {
  const char* name;
  const char* arguments;  // Lua argument list; `buffer` is a 2-pixel full userdata
  // Compared with the end of the error only, since the position prefix varies.
  const char* message;    // the error text after the position prefix
};

// The rows fix the order of the checks: palette type, buffer type, buffer size, then empty
// palette. Rows with two faults at once show which is reported first. Two pixels need 2 * 4 = 8
// bytes, so the 7-byte block is one short.
const ErrorCase kErrorCases[] = {
    {"PaletteMissing", "0", "bad argument #2 to 'ReduceColor' (table expected, got no value)"},
    {"PaletteNotATable", "0, 7, buffer, 2, 1",
     "bad argument #2 to 'ReduceColor' (table expected, got number)"},
    {"PaletteErrorBeforeBufferError", "1, 'x'",
     "bad argument #2 to 'ReduceColor' (table expected, got string)"},
    {"PaletteErrorEvenWithNoPixels", "1, nil, buffer, 0, 0",
     "bad argument #2 to 'ReduceColor' (table expected, got nil)"},
    {"BufferMissing", "1, {0}", "bad argument #3 to 'ReduceColor' (userdata expected, got no value)"},
    {"BufferNotAUserdata", "1, {0}, 'pixels', 2, 1",
     "bad argument #3 to 'ReduceColor' (userdata expected, got string)"},
    {"BufferIsANullLightUserdata", "1, {0}, null, 2, 1",
     "bad argument #3 to 'ReduceColor' (userdata expected, got userdata)"},
    {"BufferOneByteShort", "0, {0}, short, 2, 1",
     KEST_EXPECTED_TOO_SMALL("kest::ReduceColor", "3", "8", "7")},
    {"BufferTooSmallIsCheckedBeforeTheEmptyPalette", "0, {}, short, 2, 1",
     KEST_EXPECTED_TOO_SMALL("kest::ReduceColor", "3", "8", "7")},
    {"EmptyPaletteWithPixels", "1, {}, buffer, 2, 1", expected::kEmptyPalette},
};

class ReduceColorErrorTest : public LuaStateTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ReduceColorErrorTest, RaisesTheDocumentedErrorAndTouchesNothing) {
  Require();
  uint8_t* buffer = NewFullBuffer("buffer", 8, {0x00808080, 0x00404040});
  // Seven bytes hold just one whole pixel, so only that one is set here and read back below.
  uint8_t* shorter = NewFullBuffer("short", 7, {0x00808080});
  SetLight("null", nullptr);
  EXPECT_TRUE(EndsWith(ErrorFromLua("ReduceColor", GetParam().arguments), GetParam().message));
  EXPECT_EQ(LoadPixel(buffer), 0x00808080u);
  EXPECT_EQ(LoadPixel(buffer + 4), 0x00404040u);
  EXPECT_EQ(LoadPixel(shorter), 0x00808080u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReduceColorErrorTest, ::testing::ValuesIn(kErrorCases),
                         CaseName<ReduceColorErrorTest::ParamType>);

TEST_F(LuaStateTest, ReduceColorAcceptsAnExactlySizedOrLargerFullUserdata) {
  Require();
  uint8_t* exact = NewFullBuffer("exact", 8, {0x00000000, 0x00000000});
  uint8_t* larger = NewFullBuffer("larger", 12, {0x00000000, 0x00000000, 0x00000000});
  // Both calls cover two pixels, or 8 bytes. The 12-byte block shows that spare room is accepted
  // and that the count, not the block size, sets where writing ends.
  MustRun(
      "kest.anm.ReduceColor(0, {0xFFFFFF}, exact, 2, 1) kest.anm.ReduceColor(0, {0xFFFFFF}, larger, 1, 2)");
  EXPECT_EQ(LoadPixel(exact + 4), 0x00FFFFFFu);
  EXPECT_EQ(LoadPixel(larger + 4), 0x00FFFFFFu);
  EXPECT_EQ(LoadPixel(larger + 8), 0x00000000u);
}

TEST_F(LuaStateTest, ReduceColorTakesLightUserdataAtAnyAddress) {
  Require();
  // Three pixels starting at byte 1 reach up to byte 12, so four words are needed.
  GuardedPixels image({0, 0, 0, 0});
  ASSERT_EQ(Call("ReduceColor", {Int(0), Lua("{0x123456}"), Light(image.data() + 1), Int(3), Int(1)}), "");
  // Bytes 1..12 hold the three pixels; byte 0 and bytes 4, 8, 12 (their
  // fourth channels and what lies around them) stay zero.
  EXPECT_EQ(image.Pixel(0), 0x12345600u);
  // Byte 4 is the first pixel's untouched fourth byte, and bytes 5 to 7 are 0x56, 0x34, 0x12 of
  // the second; read as a little-endian word that is 0x12345600.
  EXPECT_EQ(image.Pixel(1), 0x12345600u);
  EXPECT_EQ(image.Pixel(2), 0x12345600u);
  EXPECT_EQ(image.Pixel(3), 0x00000000u);
}

}  // namespace
}  // namespace kest::testing
