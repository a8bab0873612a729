#include "host/script_runner.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <string>
#include <string_view>

#include "host/image_library.h"
#include "host/module_search.h"
#ifdef _WIN32
#include "host/windows_console.h"
#include "host/windows_script_file.h"
#else
#include "host/terminal_text.h"
#endif

namespace kest::host {
namespace {

struct Run {
  int argc;
  const char* const* argv;
  int script_index;
  bool utf8_terminal;         // the report's code page 932 words are converted
  const char* module_search;  // package.cpath templates for kest_anm
  int status;
};

// The module's folders (module_search.h) go on package.cpath: first by
// default, after LUA_CPATH's entries when that is set, so a user can still
// point require at another build.
void AddModuleFolder(lua_State* L, const char* module_search) {
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "cpath");
  const char* cpath = lua_tostring(L, -1);
  if (std::getenv("LUA_CPATH") != nullptr) {
    lua_pushfstring(L, "%s;%s", cpath, module_search);
  } else {
    lua_pushfstring(L, "%s;%s", module_search, cpath);
  }
  lua_setfield(L, -3, "cpath");
  lua_pop(L, 2);
}

// arg[0] is the script, arg[1..] its arguments, arg[-1..] the words before
// it, as the lua interpreter sets them.
void SetArgTable(lua_State* L, const Run& run) {
  lua_createtable(L, run.argc - run.script_index - 1, run.script_index + 1);
  for (int i = 0; i < run.argc; ++i) {
    lua_pushstring(L, run.argv[i]);
    lua_rawseti(L, -2, i - run.script_index);
  }
  lua_setglobal(L, "arg");
}

// The message handler: the message with debug.traceback appended, as the lua
// interpreter prints it. Error values that are not strings pass unchanged.
int Traceback(lua_State* L) {
  if (!lua_isstring(L, 1)) return 1;
  lua_getglobal(L, "debug");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return 1;
  }
  lua_getfield(L, -1, "traceback");
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 2);
    return 1;
  }
  lua_pushvalue(L, 1);
  lua_pushinteger(L, 2);
  lua_call(L, 2, 1);
  return 1;
}

// Prints the report with no Lua call in between, so that the converted
// copy (a std::string) cannot be skipped by a Lua error.
void PrintReport(const char* message, std::size_t length, bool utf8_terminal) {
#ifdef _WIN32
  static_cast<void>(utf8_terminal);
  const std::string report = "kest-host: " + std::string(message, length) + "\n";
  if (WriteToConsole(stderr, report)) return;
#else
  if (utf8_terminal) {
    const std::string text = Cp932WordsToUtf8(std::string_view(message, length));
    std::fprintf(stderr, "kest-host: %s\n", text.c_str());
    std::fflush(stderr);
    return;
  }
#endif
  std::fprintf(stderr, "kest-host: %s\n", message);
  std::fflush(stderr);
}

void Report(lua_State* L, bool utf8_terminal) {
  std::size_t length = 0;
  const char* message = lua_tolstring(L, -1, &length);
  if (message == nullptr) {
    // An error object with __tostring still says something useful.
    if (luaL_callmeta(L, -1, "__tostring") && lua_isstring(L, -1)) {
      message = lua_tolstring(L, -1, &length);
    } else {
      message = "(error object is not a string)";
      length = std::strlen(message);
    }
  }
  PrintReport(message, length, utf8_terminal);
}

// Runs inside lua_cpcall, so an error while preparing the state is reported
// like one from the script.
int ProtectedMain(lua_State* L) {
  Run* run = static_cast<Run*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  luaL_openlibs(L);
  AddModuleFolder(L, run->module_search);
  OpenImageLibrary(L);
  SetArgTable(L, *run);

  const char* script = run->argv[run->script_index];
#ifdef _WIN32
  // Named in UTF-8 when the ANSI code page cannot hold its name.
  const int loaded = std::strcmp(script, "-") == 0 ? luaL_loadfile(L, nullptr) : LoadScriptFile(L, script);
#else
  const int loaded = luaL_loadfile(L, std::strcmp(script, "-") == 0 ? nullptr : script);
#endif
  if (loaded != 0) {
    Report(L, run->utf8_terminal);
    run->status = loaded == LUA_ERRFILE ? kExitUsage : kExitScriptError;
    return 0;
  }
  const int base = lua_gettop(L);
  lua_pushcfunction(L, Traceback);
  lua_insert(L, base);
  const int count = run->argc - run->script_index - 1;
  luaL_checkstack(L, count, "too many arguments to the script");
  for (int i = run->script_index + 1; i < run->argc; ++i) lua_pushstring(L, run->argv[i]);
  if (lua_pcall(L, count, 0, base) != 0) {
    Report(L, run->utf8_terminal);
    run->status = kExitScriptError;
    return 0;
  }
  run->status = kExitOk;
  return 0;
}

}  // namespace

int RunScript(int argc, const char* const* argv, int script_index) {
  lua_State* L = luaL_newstate();
  if (L == nullptr) {
    std::fprintf(stderr, "kest-host: cannot create a Lua state: not enough memory\n");
    return kExitScriptError;
  }
  // Outside the protected call: a Lua error never skips its destructor.
  const std::string module_search = ModuleSearchPath();
#ifdef _WIN32
  const bool utf8_terminal = false;  // a console is written in wide characters
#else
  const bool utf8_terminal = LocaleIsUtf8();
#endif
  Run run{argc, argv, script_index, utf8_terminal, module_search.c_str(), kExitScriptError};
  if (lua_cpcall(L, ProtectedMain, &run) != 0) {
    Report(L, run.utf8_terminal);
    run.status = kExitScriptError;
  }
  lua_close(L);
  return run.status;
}

}  // namespace kest::host
