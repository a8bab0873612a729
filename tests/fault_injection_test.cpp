// The palette allocation failing, and the palette storage released on every
// way out of a call, seen through a build of the module whose allocation
// the test controls and counts.
#include <dlfcn.h>

#include <cstring>

#include "tests/support/expected_messages.h"
#include "tests/support/lua_state.h"

namespace kest::testing {
namespace {

constexpr const auto& kAllocationMessage = expected::kAllocationFailed;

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
    allocations_made_ = reinterpret_cast<long (*)()>(dlsym(handle_, "kest_palette_allocations_made"));
    ASSERT_NE(fail_at_, nullptr);
    ASSERT_NE(blocks_held_, nullptr);
    ASSERT_NE(allocations_made_, nullptr);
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
  long (*allocations_made_)() = nullptr;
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

// Suites of calls in which every palette allocation is made to fail in
// turn: the suite is run once to count its allocations K, then once for
// each k = 1..K with the k-th failing. Each call goes through `step`, which
// checks that a raising call left its buffer byte for byte as it was and
// passes the allocation message on unchanged (pcall calls the module
// function, so luaL_error adds no position); other errors that a suite
// expects are returned.
constexpr char kStepHelper[] =
    "function step(buffer, f, ...)\n"
    "  local before = snapshot(buffer)\n"
    "  local ok, e = pcall(f, ...)\n"
    "  if not ok and snapshot(buffer) ~= before then error('a raising call changed its buffer', 0) end\n"
    "  if not ok and e == ALLOCATION_FAILED then error(e, 0) end\n"
    "  return ok, e\n"
    "end\n"
    "function grey(n) return newbuffer(string.rep('\\128\\128\\128\\17', n)) end\n"
    "function hole(entries, index)\n"  // # must still count the hole, or __index is never asked
    "  local n = #entries entries[2] = nil assert(#entries == n)\n"
    "  return setmetatable(entries, { __index = index })\n"
    "end\n";

struct SuiteCase {
  const char* name;
  const char* chunk;
};

const SuiteCase kSuiteCases[] = {
    {"OneCall", "local b = grey(4) step(b, kest.anm.ReduceColor, 1, {0, 0xFFFFFF}, b, 2, 2)"},
    {"BothModesAndBothFunctions",
     "local b, map = grey(6), grey(6)"
     " for mode = 0, 1 do"
     "   step(b, kest.anm.ReduceColor, mode, {0x102030, 0xFFFFFF, 0}, b, 3, 2)"
     "   step(b, kest.anm.ColorEmboss, 0x123456, 0x654321, b, map, 3, 2)"
     "   step(b, kest.anm.ReduceColor, mode, {}, b, 0, 0)"   // no entries: nothing to allocate
     "   step(b, kest.anm.ReduceColor, mode, {7}, b, 0, 5)"  // no pixels: the palette is still read
     " end"},
    {"CallsThatRaiseAfterAllocating",
     "local b, short = grey(2), newbuffer('\\1\\2\\3')"
     " assert(not step(short, kest.anm.ReduceColor, 0, {1, 2}, short, 1, 1))"
     " assert(not step(b, kest.anm.ReduceColor, 0, {1, 2}))"
     " assert(not step(b, kest.anm.ReduceColor, 0, hole({1, 2, 3, 4}, function() error({}) end), b, 2, 1))"
     " step(b, kest.anm.ReduceColor, 0, {1, 2}, b, 2, 1)"},
    {"ReentryFromIndex",
     "local b, other = grey(3), grey(3)"
     " local palette = hole({0, 0xFFFFFF, 0x808080, 0xFF}, function(t, k)"
     "   step(other, kest.anm.ReduceColor, 1, {0x111111, 0xEEEEEE}, other, 3, 1) return 0x0000FF end)"
     " step(b, kest.anm.ReduceColor, 0, palette, b, 3, 1)"
     " step(b, kest.anm.ReduceColor, 1, palette, b, 3, 1)"},
    {"InsideACoroutine",
     "local b = grey(2)"
     " local co = coroutine.create(function()"
     "   for i = 1, 3 do step(b, kest.anm.ReduceColor, i % 2, {i, 0xFFFFFF}, b, 2, 1) coroutine.yield() end"
     " end)"
     " repeat local ok, e = coroutine.resume(co) if not ok then error(e, 0) end"
     " until coroutine.status(co) == 'dead'"},
    {"CollectionDuringRead",
     "local b = grey(2)"
     " for i = 1, 3 do"
     "   step(b, kest.anm.ReduceColor, 0,"
     "     hole({0, 0xFFFFFF, 0x00FF00, 9}, function() collectgarbage() collectgarbage() return 0xFF end), "
     "b, "
     "2, 1)"
     " end"},
    {"ManyCallsInALoop",
     "local b = grey(8) for i = 1, 24 do step(b, kest.anm.ReduceColor, i % 2, {i, i * 7, 0xFFFFFF}, b, 8, 1) "
     "end"},
};

// snapshot(buffer) -> its bytes; newbuffer(bytes) -> a full userdata
// holding them. No C++ object lives in these frames.
int Snapshot(lua_State* L) {
  lua_pushlstring(L, static_cast<const char*>(lua_touserdata(L, 1)), lua_objlen(L, 1));
  return 1;
}

int NewBuffer(lua_State* L) {
  std::size_t length = 0;
  const char* bytes = luaL_checklstring(L, 1, &length);
  std::memcpy(lua_newuserdata(L, length), bytes, length);
  return 1;
}

class AllocationFailureSuiteTest : public FaultInjectionTest,
                                   public ::testing::WithParamInterface<SuiteCase> {
 protected:
  void SetUp() override {
    FaultInjectionTest::SetUp();
    lua_register(L, "snapshot", Snapshot);
    lua_register(L, "newbuffer", NewBuffer);
    lua_pushlstring(L, kAllocationMessage, sizeof(kAllocationMessage) - 1);
    lua_setglobal(L, "ALLOCATION_FAILED");
    MustRun(kStepHelper);
  }
};

TEST_P(AllocationFailureSuiteTest, EachAllocationFailsCleanly) {
  const char* chunk = GetParam().chunk;
  const long start = allocations_made_();
  MustRun(chunk);
  const long total = allocations_made_() - start;
  ASSERT_GE(total, 1) << "the suite allocates nothing";
  MustRun("collectgarbage() collectgarbage()");
  ASSERT_EQ(blocks_held_(), 0);

  for (long k = 1; k <= total; ++k) {
    const long before = allocations_made_();
    fail_at_(k);
    const std::string error = Run(chunk);
    fail_at_(0);
    EXPECT_EQ(error, std::string(kAllocationMessage)) << "allocation " << k << " of " << total;
    EXPECT_EQ(allocations_made_() - before, k) << "the suite went on past the failed allocation " << k;
    MustRun("collectgarbage() collectgarbage()");
    EXPECT_EQ(blocks_held_(), 0) << "after allocation " << k << " failed";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AllocationFailureSuiteTest, ::testing::ValuesIn(kSuiteCases),
                         CaseName<AllocationFailureSuiteTest::ParamType>);

}  // namespace
}  // namespace kest::testing
