// The operations through the real Lua call, as a script in a host makes it:
// a Lua 5.1 state loads the built module with require, and each iteration
// runs a Lua function that calls kest.anm.ReduceColor or ColorEmboss on the
// frame, passed as a light userdata, with the palette as a Lua table. The
// module picks its kernel set itself.
#include <cstdio>
#include <cstdlib>
#include <lua.hpp>

#include "bench/lua_calls.h"
#include "bench/operations.h"

namespace kest::bench {

lua_State* ModuleState() {
  static lua_State* const state = [] {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const char* setup = "package.cpath = '" KEST_MODULE_DIR "/?.so;' .. package.cpath\nrequire('kest_anm')";
    if (luaL_dostring(L, setup) != 0) {
      std::fprintf(stderr, "kest_bench: cannot load the module: %s\n", lua_tostring(L, -1));
      std::exit(1);
    }
    return L;
  }();
  return state;
}

void PushScriptCall(lua_State* L, const Operation& operation, uint8_t* frame, const uint8_t* map, int width,
                    int height) {
  if (operation.kind == Kind::kEmboss) {
    luaL_loadstring(L,
                    "local first, second, frame, map, width, height = ...\n"
                    "return function() kest.anm.ColorEmboss(first, second, frame, map, width, height) end");
    lua_pushinteger(L, kEmbossFirst);
    lua_pushinteger(L, kEmbossSecond);
    lua_pushlightuserdata(L, frame);
    lua_pushlightuserdata(L, const_cast<uint8_t*>(map));
  } else {
    luaL_loadstring(L,
                    "local mode, palette, frame, width, height = ...\n"
                    "return function() kest.anm.ReduceColor(mode, palette, frame, width, height) end");
    lua_pushinteger(L, operation.kind == Kind::kCarry ? 1 : 0);
    lua_createtable(L, static_cast<int>(operation.colours.size()), 0);
    for (std::size_t i = 0; i < operation.colours.size(); ++i) {
      lua_pushinteger(L, static_cast<lua_Integer>(operation.colours[i]));
      lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_pushlightuserdata(L, frame);
  }
  lua_pushinteger(L, width);
  lua_pushinteger(L, height);
  lua_call(L, operation.kind == Kind::kEmboss ? 6 : 5, 1);
}

namespace {

constexpr int kRepetitions = 5;

void TimeLuaCall(benchmark::State& state, const Operation& operation) {
  lua_State* L = ModuleState();
  const Frame& frame = FrameOf(operation);
  std::vector<uint8_t> work(frame.image.pixels);
  PushScriptCall(L, operation, work.data(), frame.map.data(), static_cast<int>(frame.image.width),
                 static_cast<int>(frame.image.height));
  const int call = lua_gettop(L);
  TimeCalls(state, operation.kind, frame, work, [&] {
    lua_pushvalue(L, call);
    if (lua_pcall(L, 0, 0, 0) != 0) state.SkipWithError(lua_tostring(L, -1));
  });
  lua_settop(L, 0);
}

// A call on a few pixels, as scripts that work on small tiles make many:
// what a call costs beyond its pixels (argument checks, the palette read,
// the choice of loop).
void TimeSmallLuaCall(benchmark::State& state, const Operation& operation, int pixels) {
  lua_State* L = ModuleState();
  std::vector<uint8_t> image(4 * 16, 0x80);
  std::vector<uint8_t> map(4 * 16, 0x40);
  PushScriptCall(L, operation, image.data(), map.data(), pixels, 1);
  const int call = lua_gettop(L);
  for (auto _ : state) {
    lua_pushvalue(L, call);
    if (lua_pcall(L, 0, 0, 0) != 0) state.SkipWithError(lua_tostring(L, -1));
  }
  lua_settop(L, 0);
}

}  // namespace

// The small calls' names: "small/reduce/1", "small/emboss/16" and the same
// calls on 0 pixels.
void RegisterSmallCallBenchmarks() {
  const Operation reduce{Kind::kNearest, {0x000000, 0xFFFFFF}, ""};
  const Operation emboss{Kind::kEmboss, {}, ""};
  const struct {
    const char* name;
    const Operation* operation;
    int pixels;
  } calls[] = {{"small/reduce/0", &reduce, 0},
               {"small/reduce/1", &reduce, 1},
               {"small/emboss/0", &emboss, 0},
               {"small/emboss/16", &emboss, 16}};
  for (const auto& call : calls) {
    const Operation operation = *call.operation;
    const int pixels = call.pixels;
    Configure(benchmark::RegisterBenchmark(call.name,
                                           [operation, pixels](benchmark::State& state) {
                                             TimeSmallLuaCall(state, operation, pixels);
                                           }),
              kRepetitions)
        ->Unit(benchmark::kMicrosecond);
  }
}

void RegisterLuaBenchmarks() {
  for (const Operation& operation : FrameOperations()) {
    Configure(
        benchmark::RegisterBenchmark(("frame/lua/" + operation.name()).c_str(),
                                     [operation](benchmark::State& state) { TimeLuaCall(state, operation); }),
        kRepetitions);
  }
}

}  // namespace kest::bench
