// Runs the kest-host build under test as a child process and collects what
// it printed. The build and a scratch folder come from the command line of
// the test program, so one program tests each runtime's build.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kest::host_test {

struct HostRun {
  int status = -1;  // the exit status; -1 if the host did not exit normally
  std::string out;
  std::string err;
  std::string FirstErrorLine() const { return err.substr(0, err.find('\n')); }
};

// `environment` entries ("NAME=value") are added to the test's own.
HostRun RunHost(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});

// The same with the host's address space limited (ulimit -v), so that a
// large image cannot be allocated.
HostRun RunHostWithAddressSpace(std::size_t kibibytes, const std::vector<std::string>& arguments);

// A script with `source` in the scratch folder; returns its path.
std::string WriteScript(const std::string& name, const std::string& source);

std::string ScratchPath(const std::string& name);
std::string SourcePath(const std::string& relative);  // in the project tree
bool FileExists(const std::string& path);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// Names in the scratch folder that end with `suffix`, for spotting leftover
// temporary files.
std::vector<std::string> ScratchEntriesEndingWith(const std::string& suffix);

// Set by main from the command line.
void SetUp(const std::string& host, const std::string& scratch);

}  // namespace kest::host_test
