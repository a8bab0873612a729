#include "host/module_search.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace kest::host {
namespace {

// The folder of the running program, or "" when it cannot be told.
std::string ProgramFolder() {
#if defined(_WIN32)
  return "";  // the Windows build keeps to the built-in folder
#else
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return "";
  const std::string program(path, static_cast<std::size_t>(length));
  return program.substr(0, program.rfind('/'));
#endif
}

bool IsFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// `folder` as package.cpath's template, its "bin/.." resolved when it
// exists, so that messages name the folder plainly.
std::string Template(const std::string& folder) {
#if !defined(_WIN32)
  char resolved[PATH_MAX];
  if (realpath(folder.c_str(), resolved) != nullptr) return std::string(resolved) + "/?.so";
#endif
  return folder + "/?.so";
}

}  // namespace

std::string ModuleSearchPath() {
#if defined(KEST_MODULE_DIR_CHOSEN)
  return Template(KEST_MODULE_DIR);
#else
  const std::string program_folder = ProgramFolder();
  if (program_folder.empty()) return Template(KEST_MODULE_DIR);
  if (IsFile(program_folder + "/kest_anm.so")) return Template(program_folder);
  const std::string configured = KEST_INSTALLED_MODULE_DIR;
  const std::string lua_layout = program_folder + "/../lib/lua/5.1";
  const bool absolute = !configured.empty() && configured.front() == '/';
  const std::string first = absolute ? configured : program_folder + "/" + configured;
  if (first == lua_layout) return Template(first);
  return Template(first) + ";" + Template(lua_layout);
#endif
}

}  // namespace kest::host
