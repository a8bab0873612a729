// kest-host SCRIPT.lua [ARG ...]: runs a Lua 5.1 script that can load images,
// rewrite them with the kest_anm module and save them.
#include <cstdio>

#include "host/command_line.h"
#include "host/script_runner.h"

#ifdef _WIN32
#include <string>
#include <vector>

#include "host/windows_arguments.h"
#endif

#ifdef KEST_HOST_LUAJIT
#include <luajit.h>
// Has to expand to a string literal, since PrintHelp joins it to its neighbours at compile time; a
// pointer or a function call would not build there.
#define KEST_HOST_RUNTIME LUAJIT_VERSION
#else
#include <lua.h>
#define KEST_HOST_RUNTIME LUA_RELEASE
#endif

#ifdef _WIN32
// Help text for what PrintReport in script_runner.cpp does with a message on each platform, so the
// two change together.
#define KEST_REPORT_ENCODING "on a console in wide characters"
#else
#define KEST_REPORT_ENCODING "code page 932 text as UTF-8 on\na UTF-8 terminal"
#endif

namespace {

constexpr const char* kUsage =
    "usage: kest-host [--] SCRIPT.lua [ARG ...]\n       kest-host --help | --version\n";

void PrintHelp() {
  std::printf("%s", kUsage);
  // The joined text is itself the format string: a percent sign added here or in either macro
  // would have to be doubled.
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
      "(the message and a traceback go to stderr, " KEST_REPORT_ENCODING
      "), 2 for a usage error\n"
      "or a script that cannot be read.\n");
}

// Both entry points end here. Only kRunScript leaves the switch, so an action added without its
// own case would fall through to RunScript.
int Main(int argc, const char* const* argv) {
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
      // A null culprit means there is no word to quote, and passing null to %s is undefined.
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
  // The whole argv goes along, not just the script's part, because SetArgTable also files the
  // earlier words: for `kest-host -- a.lua x` with index 2, arg[-2] is kest-host and arg[1] is x.
  return kest::host::RunScript(argc, argv, line.script_index);
}

}  // namespace

#ifdef _WIN32
// The words of the wide command line, which holds every character a file
// name can have (see host/windows_arguments.h).
int main() {
  const std::vector<std::string> words = kest::host::CommandLineWords();
  std::vector<const char*> argv;
  // Bound by reference because the pointers must lead into `words` itself, which stays unchanged
  // until Main returns; those of a loop copy would dangle.
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  // The count comes from `words`, as argv.size() would include the closing null.
  return Main(static_cast<int>(words.size()), argv.data());
}
#else
int main(int argc, char** argv) { return Main(argc, argv); }
#endif
