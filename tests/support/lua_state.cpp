/*
 * Drives a Lua state from C++ tests: pushes arguments, calls functions of `kest.anm` in protected
 * mode and keeps their results for checking. An Arg is a deferred push, run only while Call builds
 * its argument list. SetUp only extends the search path, so Require has to run before Call or
 * ErrorFromLua. Call leaves its results on the Lua stack, where ResultIs compares them until the
 * next Call clears it; Run restores the stack height, so chunks run in between do not disturb
 * them.
 */
#include "tests/support/lua_state.h"

#include <cstring>

namespace kest::testing {

Arg Int(lua_Integer value) {
  return [value](lua_State* L) { lua_pushinteger(L, value); };
}
Arg Num(lua_Number value) {
  return [value](lua_State* L) { lua_pushnumber(L, value); };
}
// The explicit length keeps embedded zero bytes.
Arg Str(const std::string& value) {
  return [value](lua_State* L) { lua_pushlstring(L, value.data(), value.size()); };
}
Arg Nil() {
  return [](lua_State* L) { lua_pushnil(L); };
}
Arg Light(void* address) {
  return [address](lua_State* L) { lua_pushlightuserdata(L, address); };
}
// Evaluated at push time, so it sees globals set after the Arg was made. On failure the error
// message stays as the pushed value, so the argument count still holds.
Arg Lua(const std::string& expression) {
  return [expression](lua_State* L) {
    const std::string chunk = "return " + expression;
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
      ADD_FAILURE() << "bad test expression " << expression << ": " << lua_tostring(L, -1);
    }
  };
}

uint32_t LoadPixel(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void StorePixel(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// `count` is declared before `bytes`. Three pixels make 28 bytes: 0 to 11 are overwritten, 12 to
// 27 keep the guard value.
GuardedPixels::GuardedPixels(std::vector<uint32_t> pixels)
    : count(pixels.size()), bytes(pixels.size() * 4 + kGuard, kGuardByte) {
  for (std::size_t k = 0; k < count; ++k) StorePixel(&bytes[4 * k], pixels[k]);
}

uint32_t GuardedPixels::Pixel(std::size_t k) const { return LoadPixel(&bytes[4 * k]); }

std::vector<uint32_t> GuardedPixels::Pixels() const {
  std::vector<uint32_t> out(count);
  for (std::size_t k = 0; k < count; ++k) out[k] = Pixel(k);
  return out;
}

bool GuardedPixels::GuardIntact() const {
  for (std::size_t i = count * 4; i < bytes.size(); ++i) {
    if (bytes[i] != kGuardByte) return false;
  }
  return true;
}

void LuaStateTest::SetUp() {
  L = luaL_newstate();
  ASSERT_NE(L, nullptr);
  luaL_openlibs(L);
  MustRun("package.cpath = '" + module_dir + "/?.so;' .. package.cpath");
}

void LuaStateTest::TearDown() {
  // TearDown also runs when the assertion in SetUp failed, with L still null.
  if (L != nullptr) lua_close(L);
  L = nullptr;
}

std::string LuaStateTest::Run(const std::string& chunk) {
  const int top = lua_gettop(L);
  std::string error;
  if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    const char* message = lua_tostring(L, -1);
    error = message != nullptr ? message : "(error object is not a string)";
  }
  // Only after the message is copied: popping it lets Lua free the text.
  lua_settop(L, top);
  return error;
}

void LuaStateTest::MustRun(const std::string& chunk) {
  const std::string error = Run(chunk);
  // A failed assertion returns from this helper only; the calling test goes on.
  ASSERT_EQ(error, "") << "while running: " << chunk;
}

std::string LuaStateTest::ErrorFromLua(const char* function, const std::string& arguments) {
  return Run(std::string("kest.anm.") + function + "(" + arguments + ") return");
}

void LuaStateTest::SetLight(const char* name, void* address) {
  lua_pushlightuserdata(L, address);
  lua_setglobal(L, name);
}

::testing::AssertionResult EndsWith(const std::string& text, const std::string& suffix) {
  if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "\"" << text << "\" does not end with \"" << suffix << "\"";
}

void LuaStateTest::Require() { MustRun("require('kest_anm')"); }

std::string LuaStateTest::Call(const char* function, std::initializer_list<Arg> args) {
  // Drops the previous results, so result i of this call lands at index i + 1.
  lua_settop(L, 0);
  lua_getglobal(L, "kest");
  lua_getfield(L, -1, "anm");
  lua_getfield(L, -1, function);
  lua_remove(L, 1);
  lua_remove(L, 1);  // [function]
  for (const Arg& push : args) push(L);
  // The lookups above are unprotected: without the `kest` table they would panic instead of
  // returning a message.
  if (lua_pcall(L, static_cast<int>(args.size()), LUA_MULTRET, 0) != 0) {
    const char* message = lua_tostring(L, -1);
    results_count = 0;
    results_text.clear();
    return message != nullptr ? message : "(error object is not a string)";
  }
  results_base = 1;
  results_count = lua_gettop(L);
  results_text.clear();
  for (int i = 1; i <= results_count; ++i) {
    if (!results_text.empty()) results_text += ' ';
    // Tests the actual type, so a numeric string is reported as "string".
    if (lua_type(L, i) == LUA_TNUMBER) {
      results_text += std::to_string(static_cast<long long>(lua_tointeger(L, i)));
    } else {
      results_text += luaL_typename(L, i);
    }
  }
  return "";
}

bool LuaStateTest::ResultIs(int i, const std::string& expression) {
  if (i >= results_count) return false;
  // Pushes one value on top; the result's index is absolute and does not shift.
  Lua(expression)(L);
  const bool same = lua_rawequal(L, results_base + i, -1) != 0;
  lua_pop(L, 1);
  return same;
}

uint8_t* LuaStateTest::NewFullBuffer(const char* name, std::size_t size,
                                     const std::vector<uint32_t>& pixels) {
  auto* block = static_cast<uint8_t*>(lua_newuserdata(L, size));
  std::memset(block, 0, size);
  // Stops before a partial pixel: size 10 takes two pixels and leaves bytes 8 and 9 zero.
  for (std::size_t k = 0; k < pixels.size() && 4 * k + 4 <= size; ++k) {
    StorePixel(block + 4 * k, pixels[k]);
  }
  // The global keeps the block alive; the returned pointer is good only while Lua still references
  // it.
  lua_setglobal(L, name);
  return block;
}

}  // namespace kest::testing
