// Runs one script in a fresh Lua state prepared as the host's scripts see
// it: the standard libraries, the image library, the built module on
// package.cpath and the command line in `arg`.
#pragma once

namespace kest::host {

// Exit statuses of the program.
constexpr int kExitOk = 0;
constexpr int kExitScriptError = 1;
constexpr int kExitUsage = 2;

// argv[script_index] is the script ("-" reads standard input); the words
// after it are its arguments. Reports failures on stderr and returns the
// exit status.
int RunScript(int argc, const char* const* argv, int script_index);

}  // namespace kest::host
