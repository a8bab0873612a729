// kest-host SCRIPT.lua [ARG ...]: runs a Lua 5.1 script that can load images,
// rewrite them with the kest_anm module and save them.
#include <cstdio>

#include "host/command_line.h"
#include "host/script_runner.h"

#ifdef KEST_HOST_LUAJIT
#include <luajit.h>
#define KEST_HOST_RUNTIME LUAJIT_VERSION
#else
#include <lua.h>
#define KEST_HOST_RUNTIME LUA_RELEASE
#endif

namespace {

constexpr const char* kUsage =
    "usage: kest-host [--] SCRIPT.lua [ARG ...]\n       kest-host --help | --version\n";

void PrintHelp() {
  std::printf("%s", kUsage);
  std::printf(
      "\n"
      "Runs SCRIPT.lua (\"-\" for standard input) in " KEST_HOST_RUNTIME
      ". The script finds its arguments in\n"
      "`arg` (arg[0] is the script) and in `...`, the global `image` to load, make\n"
      "and save PNG and JPEG images, and require(\"kest_anm\") to rewrite them:\n"
      "\n"
      "  local img = image.load(arg[1])\n"
      "  kest.anm.ReduceColor(1, image.palette(img, 16), img, img.width, img.height)\n"
      "  img:save(arg[2])\n"
      "\n"
      "Exit status: 0 when the script ran to its end, 1 when it raised an error\n"
      "(the message and a traceback go to stderr, code page 932 text as UTF-8 on\n"
      "a UTF-8 terminal), 2 for a usage error or a script that cannot be read.\n");
}

}  // namespace

int main(int argc, char** argv) {
  using kest::host::Action;
  const kest::host::CommandLine line = kest::host::ParseCommandLine(argc, argv);
  switch (line.action) {
    case Action::kHelp:
      PrintHelp();
      return kest::host::kExitOk;
    case Action::kVersion:
      std::printf("kest-host %s (%s)\n", KEST_VERSION, KEST_HOST_RUNTIME);
      return kest::host::kExitOk;
    case Action::kUsageError:
      if (line.culprit != nullptr) {
        std::fprintf(stderr, "kest-host: %s '%s'\n", line.problem, line.culprit);
      } else {
        std::fprintf(stderr, "kest-host: %s\n", line.problem);
      }
      std::fprintf(stderr, "%s", kUsage);
      return kest::host::kExitUsage;
    case Action::kRunScript:
      break;
  }
  return kest::host::RunScript(argc, argv, line.script_index);
}
