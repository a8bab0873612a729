// The palette allocation failing, and the palette storage released on every
// way out of a call, seen through a build of the module whose allocation
// the test controls and counts.
#include <dlfcn.h>

#include "tests/support/lua_state.h"

namespace kest::testing {
namespace {

constexpr char kAllocationMessage[] =
    "kest::luaA_TableArgs : "
    "\x83\x81\x83\x82\x83\x8A\x82\xCC\x8A\x6D\x95\xDB\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC"
    "\x82\xB5\x82\xBD\x81\x42";

class FaultInjectionTest : public LuaStateTest {
 protected:
  void SetUp() override {
    module_dir = KEST_FAULT_MODULE_DIR;
    LuaStateTest::SetUp();
    Require();
    const std::string path = module_dir + "/kest_anm.so";
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle_, nullptr) << "the fault module is not the one loaded";
    fail_at_ = reinterpret_cast<void (*)(long)>(dlsym(handle_, "kest_fail_palette_allocation"));
    blocks_held_ = reinterpret_cast<long (*)()>(dlsym(handle_, "kest_palette_blocks_held"));
    ASSERT_NE(fail_at_, nullptr);
    ASSERT_NE(blocks_held_, nullptr);
    fail_at_(0);
  }
  void TearDown() override {
    if (fail_at_ != nullptr) fail_at_(0);
    LuaStateTest::TearDown();
    if (blocks_held_ != nullptr) {
      EXPECT_EQ(blocks_held_(), 0) << "palette storage outlived its state";
    }
    if (handle_ != nullptr) dlclose(handle_);
  }

  void* handle_ = nullptr;
  void (*fail_at_)(long) = nullptr;
  long (*blocks_held_)() = nullptr;
};

TEST_F(FaultInjectionTest, AFailedAllocationRaisesTheShiftJisMessage) {
  GuardedPixels image({0x00808080});
  for (long nth = 1; nth <= 3; ++nth) {
    fail_at_(nth);
    std::string error;
    for (long call = 1; call <= nth; ++call) {
      error = Call("ReduceColor", {Int(0), Lua("{0, 0xFFFFFF}"), Light(image.data()), Int(1), Int(1)});
      if (call < nth) {
        ASSERT_EQ(error, "");
      }
    }
    // luaL_error puts the caller's position first; from a C caller it is empty.
    EXPECT_EQ(error, std::string(kAllocationMessage));
    EXPECT_EQ(error.size(), 51u);
    EXPECT_EQ(blocks_held_(), 0);
  }
  MustRun("local ok, e = pcall(function() kest.anm.ReduceColor(0, {1}, nil) end) assert(ok == false)");
}

TEST_F(FaultInjectionTest, AFailedAllocationSeenFromLuaEndsWithTheExactBytes) {
  GuardedPixels image({0x00808080});
  SetLight("buffer", image.data());
  fail_at_(1);
  MustRun("ok, message = pcall(function() kest.anm.ReduceColor(1, {1, 2, 3}, buffer, 1, 1) end)");
  lua_getglobal(L, "message");
  std::size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  ASSERT_NE(text, nullptr);
  const std::string message(text, length);
  ASSERT_GT(message.size(), 51u);
  EXPECT_EQ(message.substr(message.size() - 51), kAllocationMessage);
  const std::string position = message.substr(0, message.size() - 51);
  EXPECT_EQ(position.substr(position.size() - 2), ": ") << "a position prefix comes first: " << message;
  EXPECT_EQ(image.Pixel(0), 0x00808080u);
}

// Each chunk raises after the palette storage was taken, or runs a full
// collection while it is in use; afterwards no block may be held.
struct ReleaseCase {
  const char* name;
  const char* chunk;
};

const ReleaseCase kReleaseCases[] = {
    {"BufferMissing", "pcall(kest.anm.ReduceColor, 0, {1, 2})"},
    {"BufferTooSmall", "pcall(kest.anm.ReduceColor, 0, {1, 2}, small, 2, 1)"},
    {"IndexRaises",
     "local t = {1, 2, 3, 4} t[2] = nil setmetatable(t, { __index = function() error('no') end })"
     " assert(#t == 4) assert(not pcall(kest.anm.ReduceColor, 0, t, buffer, 1, 1))"},
    {"IndexCollects",
     "local t = {0x000000, 0xFFFFFF, 0x0000FF, 0xFF0000} t[2] = nil assert(#t == 4)"
     " setmetatable(t, { __index = function() collectgarbage() collectgarbage() return 0xFFFFFF end })"
     " assert(pcall(kest.anm.ReduceColor, 0, t, buffer, 1, 1))"},
    {"IndexReenters",
     "local t = {0x000000, 0xFFFFFF, 0x0000FF, 0xFF0000} t[2] = nil assert(#t == 4)"
     " setmetatable(t, { __index = function() kest.anm.ReduceColor(0, {7, 8}, buffer, 1, 1)"
     " return 0xFFFFFF end })"
     " assert(pcall(kest.anm.ReduceColor, 0, t, buffer, 1, 1))"},
    {"Succeeds", "kest.anm.ReduceColor(1, {1, 2, 3}, buffer, 1, 1)"},
};

class PaletteReleaseTest : public FaultInjectionTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(PaletteReleaseTest, NoBlockOutlivesTheCall) {
  GuardedPixels image({0x00FFFFFF});
  SetLight("buffer", image.data());
  NewFullBuffer("small", 7, {});
  MustRun(GetParam().chunk);
  // The storage is freed on the way out, or by the collector after an error.
  MustRun("collectgarbage() collectgarbage()");
  EXPECT_EQ(blocks_held_(), 0);
  EXPECT_TRUE(image.GuardIntact());
}

INSTANTIATE_TEST_SUITE_P(Cases, PaletteReleaseTest, ::testing::ValuesIn(kReleaseCases),
                         CaseName<PaletteReleaseTest::ParamType>);

TEST_F(FaultInjectionTest, StorageIsFreedAtOnceOnTheWayOutOfACheckedCall) {
  // No collection in between: the errors that the call itself checks free
  // the block before they raise.
  NewFullBuffer("small", 7, {});
  MustRun(
      "collectgarbage('stop')"
      " for i = 1, 50 do pcall(kest.anm.ReduceColor, 0, {1, 2}) end"
      " for i = 1, 50 do pcall(kest.anm.ReduceColor, 0, {1, 2}, small, 2, 1) end");
  EXPECT_EQ(blocks_held_(), 0);
  MustRun("collectgarbage('restart')");
}

}  // namespace
}  // namespace kest::testing
