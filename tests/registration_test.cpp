// How require("kest_anm") finds or makes the tables kest and kest.anm.
#include "tests/support/lua_state.h"

namespace kest::testing {
namespace {

// Loads the module with Lua's require into a state whose globals were prepared first, then lets
// Lua assertions inspect the tables. Each row of the first suite runs its setup, the require and
// its checks in that order; the later tests cover repeated loading, errors raised by metamethods
// and a direct call of the entry point. Since require caches its value in package.loaded, a test
// that wants the loader to run again clears that entry.
struct RegistrationCase {
  const char* name;
  const char* before;  // runs before require
  const char* after;   // assertions after require; `m` is require's value
};

// Values that are not tables are replaced, while existing tables keep their identity and their
// other keys; a ReduceColor already present is overwritten. In the last row __index records the
// key and returns nothing, so anm counts as absent and a new table is stored, which rawget then
// finds without the metamethod.
const RegistrationCase kRegistrationCases[] = {
    {"FreshState", "",
     "assert(type(kest) == 'table' and type(kest.anm) == 'table')"
     " assert(type(kest.anm.ColorEmboss) == 'function')"
     " assert(type(kest.anm.ReduceColor) == 'function')"},
    {"NumberInKestIsReplaced", "kest = 5", "assert(type(kest) == 'table' and type(kest.anm) == 'table')"},
    {"StringInKestIsReplaced", "kest = 'x'", "assert(type(kest.anm.ReduceColor) == 'function')"},
    {"ExistingTablesAreReused",
     "old_kest = { other = 1, anm = { keep = 2, ReduceColor = 3 } } kest = old_kest old_anm = kest.anm",
     "assert(rawequal(kest, old_kest) and rawequal(kest.anm, old_anm))"
     " assert(kest.other == 1 and kest.anm.keep == 2)"
     " assert(type(kest.anm.ReduceColor) == 'function' and type(kest.anm.ColorEmboss) == 'function')"},
    {"NonTableAnmIsReplaced", "old_kest = { anm = 'x' } kest = old_kest",
     "assert(rawequal(kest, old_kest) and type(kest.anm) == 'table')"
     " assert(type(kest.anm.ColorEmboss) == 'function')"},
    {"RequireReturnsKestAnm", "", "assert(rawequal(m, kest.anm))"},
    {"OnlyTheTwoFunctionsAreAdded", "",
     "local n = 0 for k in pairs(kest.anm) do n = n + 1 end assert(n == 2)"
     " n = 0 for k in pairs(kest) do n = n + 1 end assert(n == 1)"},
    {"KestMetamethodsTakePart",
     "seen = {} kest = setmetatable({}, { __index = function(t, k) seen[#seen + 1] = k end })",
     "assert(seen[1] == 'anm' and type(rawget(kest, 'anm')) == 'table')"},
};

class RegistrationTest : public LuaStateTest, public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(RegistrationTest, LeavesTheTablesAsScriptsExpect) {
  const RegistrationCase& c = GetParam();
  MustRun(c.before);
  // Joined into one chunk; m is a global here.
  MustRun(std::string("m = require('kest_anm') ") + c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistrationTest, ::testing::ValuesIn(kRegistrationCases),
                         CaseName<RegistrationTest::ParamType>);

TEST_F(LuaStateTest, LoadingAgainStoresTheFunctionsAnewInTheSameTables) {
  MustRun("m1 = require('kest_anm') kest.anm.ReduceColor = nil kest.anm.extra = 1");
  // Without clearing the entry, require would return the cached table and ReduceColor would stay
  // nil.
  MustRun("package.loaded.kest_anm = nil m2 = require('kest_anm')");
  MustRun("assert(rawequal(m1, m2) and rawequal(m2, kest.anm))");
  MustRun("assert(type(kest.anm.ReduceColor) == 'function' and kest.anm.extra == 1)");
}

TEST_F(LuaStateTest, AnErrorFromAKestMetamethodPropagatesFromRequire) {
  // The table is empty, so storing anm in it has to go through __newindex. Level 0 keeps error
  // from adding a position, which lets the text be compared whole.
  MustRun("kest = setmetatable({}, { __newindex = function() error('no new fields', 0) end })");
  EXPECT_EQ(Run("require('kest_anm')"), "no new fields");
  MustRun("setmetatable(kest, nil) package.loaded.kest_anm = nil");
  MustRun("assert(rawequal(require('kest_anm'), kest.anm))");
}

// Metamethods of the globals table, of `kest` or of `kest.anm` that raise
// while require runs: the raised value (a table here) arrives from require
// unchanged. Once the script removes the trap and clears package.loaded
// (where Lua's own require leaves a mark after a loader error), loading
// works again.
struct LoadTrapCase {
  const char* name;
  const char* trap;
  const char* disarm;
};

// Lua consults __index and __newindex only for absent keys, so each trap leaves the key it waits
// for unset. The traps on _G raise for 'kest' alone, because the other globals must keep working
// while require runs.
const LoadTrapCase kLoadTrapCases[] = {
    {"GlobalsIndexRaises",
     "setmetatable(_G, { __index = function(t, k) if k == 'kest' then error(token) end end })",
     "setmetatable(_G, nil)"},
    {"GlobalsNewindexRaises",
     "setmetatable(_G, { __newindex = function(t, k, v) if k == 'kest' then error(token) end rawset(t, k, v) "
     "end "
     "})",
     "setmetatable(_G, nil)"},
    {"KestIndexRaises", "kest = setmetatable({}, { __index = function() error(token) end })",
     "setmetatable(kest, nil)"},
    {"KestNewindexRaisesATable", "kest = setmetatable({}, { __newindex = function() error(token) end })",
     "setmetatable(kest, nil)"},
    {"AnmNewindexRaises", "kest = { anm = setmetatable({}, { __newindex = function() error(token) end }) }",
     "setmetatable(kest.anm, nil)"},
};

class LoadTrapTest : public LuaStateTest, public ::testing::WithParamInterface<LoadTrapCase> {};

TEST_P(LoadTrapTest, TheErrorPropagatesFromRequireAndALaterRequireWorks) {
  // A table can be checked for identity with rawequal, and error adds position text only to
  // strings.
  MustRun("token = {}");
  MustRun(GetParam().trap);
  MustRun(
      "local ok, e = pcall(require, 'kest_anm') assert(not ok, 'require succeeded')"
      " assert(rawequal(e, token), tostring(e))");
  MustRun(std::string(GetParam().disarm) + " package.loaded.kest_anm = nil");
  MustRun(
      "local m = require('kest_anm') assert(rawequal(m, kest.anm))"
      " assert(type(m.ReduceColor) == 'function' and type(m.ColorEmboss) == 'function')");
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadTrapTest, ::testing::ValuesIn(kLoadTrapCases),
                         CaseName<LoadTrapTest::ParamType>);

TEST_F(LuaStateTest, EntryPointLeavesTheModuleTableAsItsOneResult) {
  // Calls the entry point without require, which would not show how many values it returns.
  // package.loadlib reports failure by returning nil rather than raising, hence the assert on f.
  MustRun("local f = package.loadlib('" + module_dir +
          "/kest_anm.so', 'luaopen_kest_anm')"
          " assert(f, 'entry point not found')"
          " local a, b = f() assert(rawequal(a, kest.anm) and b == nil)");
}

}  // namespace
}  // namespace kest::testing
