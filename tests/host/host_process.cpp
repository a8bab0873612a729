/*
 * Starts the program under test as a child process, waits for it to end and returns its exit
 * status with everything it printed. SetUp must run first, since it stores the host's path and the
 * scratch folder that the other functions read. Both ways of running the host build a word list
 * and hand it to Spawn, which sends the child's output to files in the scratch folder and reads
 * them back.
 */
#include "tests/host/host_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace kest::host_test {
namespace {

std::string host_path;
std::string scratch_folder;

}  // namespace

void SetUp(const std::string& host, const std::string& scratch) {
  host_path = host;
  scratch_folder = scratch;
  // A fresh folder each run: a file left by an earlier run must not pass
  // for one this run wrote.
  std::filesystem::remove_all(scratch_folder);
  std::filesystem::create_directories(scratch_folder);
}

std::string ScratchPath(const std::string& name) { return scratch_folder + "/" + name; }

std::string SourcePath(const std::string& relative) { return std::string(KEST_SOURCE_DIR) + "/" + relative; }

// True for a folder as well as a file; whatever makes stat fail counts as absent.
bool FileExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string WriteScript(const std::string& name, const std::string& source) {
  const std::string path = ScratchPath(name);
  WriteFile(path, source);
  return path;
}

std::vector<std::string> ScratchEntriesEndingWith(const std::string& suffix) {
  std::vector<std::string> names;
  DIR* folder = opendir(scratch_folder.c_str());
  if (folder == nullptr) return names;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    // The size test comes first because the subtraction is unsigned: for "a" and ".tmp", 1 - 4
    // would wrap round and compare would throw.
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      names.push_back(name);
    }
  }
  closedir(folder);
  return names;
}

namespace {

// Runs `words` (the program first) and collects its output.
HostRun Spawn(std::vector<std::string> words, const std::vector<std::string>& environment) {
  static int run_number = 0;
  const std::string stem = ScratchPath("run-" + std::to_string(++run_number));
  const std::string out_path = stem + ".out", err_path = stem + ".err";

  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The caller's entries go first, so a lookup that stops at the first match prefers them to
  // inherited ones. The list must be complete before pointers into it are taken, as growth moves
  // the strings.
  std::vector<std::string> variables(environment);
  for (char** variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
  std::vector<char*> environment_block;
  for (std::string& variable : variables) environment_block.push_back(variable.data());
  environment_block.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Nothing to read: a host that waited for input would hang the suite.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // With files instead of pipes, a child that prints a lot cannot block on a full pipe while
  // waitpid waits for it.
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child;
  HostRun run;
  // There is no PATH search, so the first word must be a path. The error comes back as the return
  // value.
  const int spawned =
      posix_spawn(&child, words[0].c_str(), &actions, nullptr, argv.data(), environment_block.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + words[0]);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  run.out = ReadFile(out_path);
  run.err = ReadFile(err_path);
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  return run;
}

}  // namespace

HostRun RunHost(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  std::vector<std::string> words{host_path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return Spawn(words, environment);
}

HostRun RunHostWithAddressSpace(std::size_t kibibytes, const std::vector<std::string>& arguments) {
  // The shell limits itself, not the test program, and exec then puts the host in its place, so
  // the status collected is the host's. The second "sh" fills $0, which makes "$@" begin with the
  // host's path.
  std::vector<std::string> words{
      "/bin/sh", "-c", "ulimit -v " + std::to_string(kibibytes) + " && exec \"$@\"", "sh", host_path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return Spawn(words, {});
}

}  // namespace kest::host_test
