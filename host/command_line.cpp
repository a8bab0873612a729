/*
 * Decides everything from the first argument: each branch of the loop returns, so whatever follows
 * the script is left unread. Failures keep the default kUsageError action and only fill in the
 * problem.
 */
#include "host/command_line.h"

#include <cstring>

namespace kest::host {

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--") == 0) {
      // With arguments `-- -x.lua` script_index is 2, so a script name may start with a dash.
      if (i + 1 < argc) {
        line.action = Action::kRunScript;
        line.script_index = i + 1;
      } else {
        line.problem = "no script given";
      }
      return line;
    }
    if (argument[0] != '-' || argument[1] == '\0') {
      line.action = Action::kRunScript;
      line.script_index = i;
      return line;
    }
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
      line.action = Action::kHelp;
      return line;
    }
    if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-v") == 0) {
      line.action = Action::kVersion;
      return line;
    }
    line.problem = "unknown option";
    line.culprit = argument;
    return line;
  }
  line.problem = "no script given";
  return line;
}

}  // namespace kest::host
