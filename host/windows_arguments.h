// The command line on Windows. main's argv holds it in the ANSI code page,
// with '?' for every character the code page lacks; the wide command line
// holds every character. Each word is given to the script as the image
// library gives file names (imageio/windows_names.h): in the ANSI code page
// when that holds it exactly, otherwise in UTF-8, so a file named on the
// command line can always be loaded.
#pragma once

#include <string>
#include <vector>

namespace kest::host {

std::vector<std::string> CommandLineWords();

// The folder kest-host.exe is in: in the ANSI code page when that holds it
// (Lua opens modules by ANSI names), otherwise its short name, which is
// ASCII.
std::string ProgramFolder();

}  // namespace kest::host
