// A fixture with a fresh Lua state that loads the built module through the
// real `require`, and small helpers to call module functions from C++ with
// any argument a script could pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <lua.hpp>
#include <string>
#include <vector>

namespace kest::testing {

// Something to push as one argument.
using Arg = std::function<void(lua_State*)>;

Arg Int(lua_Integer value);
Arg Num(lua_Number value);
Arg Str(const std::string& value);
Arg Nil();
Arg Light(void* address);
// The value of a Lua expression, evaluated in the test's state.
Arg Lua(const std::string& expression);

// A buffer of pixels followed by guard bytes, passed as a light userdata.
struct GuardedPixels {
  static constexpr std::size_t kGuard = 16;
  static constexpr uint8_t kGuardByte = 0xA5;

  explicit GuardedPixels(std::vector<uint32_t> pixels);
  uint8_t* data() { return bytes.data(); }
  uint32_t Pixel(std::size_t k) const;
  std::vector<uint32_t> Pixels() const;
  bool GuardIntact() const;

  std::size_t count;
  std::vector<uint8_t> bytes;
};

class LuaStateTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a chunk; returns its error message, or "" when it succeeded.
  std::string Run(const std::string& chunk);
  // Runs a chunk and fails the test when it raises.
  void MustRun(const std::string& chunk);
  // require("kest_anm") from the module folder given to the constructor.
  void Require();

  // Runs `kest.anm.<function>(<arguments>)` from Lua code, as a non-tail
  // call so that both runtimes put the function's name into argument
  // errors. Returns the error message, or "" when the call succeeded.
  std::string ErrorFromLua(const char* function, const std::string& arguments);
  // Makes a light userdata global.
  void SetLight(const char* name, void* address);

  // Calls kest.anm.<function> with the arguments in protected mode. Returns
  // the error message, or "" and leaves the results in `results`.
  std::string Call(const char* function, std::initializer_list<Arg> args);

  // A full userdata of `size` bytes holding `pixels` (the rest zero), stored
  // in the global `name` so that Lua(name) passes it. Returns its block.
  uint8_t* NewFullBuffer(const char* name, std::size_t size, const std::vector<uint32_t>& pixels);

  // What the last Call left: the number of results and their Lua types, as
  // a readable string such as "userdata 640 480".
  std::string ResultsAsText() const { return results_text; }
  // True when result i (0-based) is raw-equal to the Lua expression.
  bool ResultIs(int i, const std::string& expression);

  lua_State* L = nullptr;
  std::string module_dir = KEST_MODULE_DIR;
  std::string results_text;
  int results_base = 0;
  int results_count = 0;
};

// Names a parameterised case after its `name` field.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& case_info) {
  return case_info.param.name;
}

// gtest matcher-free check that `text` ends with `suffix`.
::testing::AssertionResult EndsWith(const std::string& text, const std::string& suffix);

// Little-endian 32-bit view of a pixel's bytes.
uint32_t LoadPixel(const uint8_t* p);
void StorePixel(uint8_t* p, uint32_t value);

}  // namespace kest::testing
