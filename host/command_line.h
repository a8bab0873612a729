// The host's command line: options, then the script, then the script's own
// arguments, which the host never reads.
#pragma once

namespace kest::host {

enum class Action { kRunScript, kHelp, kVersion, kUsageError };

struct CommandLine {
  Action action = Action::kUsageError;
  int script_index = 0;           // argv index of the script, for kRunScript
  const char* problem = nullptr;  // what is wrong, for kUsageError
  const char* culprit = nullptr;  // the offending argument, if any
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace kest::host
