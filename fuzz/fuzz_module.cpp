// libFuzzer entry: each input is a fresh PUC Lua state that loads the module
// through require, then up to four calls of its functions, each decoded from
// the input and checked against the documented contract (check_call.h).
// When the state is closed, no palette storage may be left.
#include <cstdio>
#include <cstdlib>
#include <lua.hpp>

#include "fuzz/call_plan.h"
#include "fuzz/check_call.h"
#include "fuzz/lua_call.h"

extern "C" long kest_palette_blocks_held();

namespace {

constexpr int kCallsPerInput = 4;

[[noreturn]] void FailWithLuaError(lua_State* L, const char* step) {
  std::fprintf(stderr, "kest fuzz: %s raised: %s\n", step, lua_tostring(L, -1));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace kest::fuzz;
  ByteReader reader(data, size);
  lua_State* L = luaL_newstate();
  if (L == nullptr) std::abort();
  SetUpContext set_up{reader.Byte()};
  if (lua_cpcall(L, SetUpState, &set_up) != 0) FailWithLuaError(L, "set-up");
  lua_rawgeti(L, LUA_REGISTRYINDEX, kHolderKey);  // [holder]

  // Static: the plan is large and the fuzzer runs one input at a time.
  static CallPlan plan;
  for (int call = 0; call < kCallsPerInput && !reader.AtEnd(); ++call) {
    DecodeCall(reader, plan);
    BuiltCall built;
    BuildContext context{&plan, &built};
    if (lua_cpcall(L, BuildCall, &context) != 0) FailWithLuaError(L, "building a call");
    RunAndCheck(L, plan, built);
    // The collector frees the storage of a call that raised; a full cycle
    // after each call makes its __gc run while the next call is built.
    if (lua_cpcall(L, CollectGarbage, nullptr) != 0) FailWithLuaError(L, "a collection");
    ReleaseRegions(built);
  }

  lua_close(L);
  if (kest_palette_blocks_held() != 0) {
    std::fprintf(stderr, "kest fuzz: %ld palette blocks outlived the state\n", kest_palette_blocks_held());
    std::abort();
  }
  return 0;
}
