#include "host/windows_arguments.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include "imageio/windows_names.h"

namespace kest::host {
std::string ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return ".";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(2 * path.size());
  }
  const std::size_t cut = path.find_last_of(L"\\/");
  const std::wstring folder = cut == std::wstring::npos ? std::wstring(L".") : path.substr(0, cut);
  std::string ansi = imageio::AnsiName(folder);
  if (!ansi.empty()) return ansi;
  // A folder the ANSI code page cannot name (Japanese on a Western system)
  // still has its short name, which is ASCII.
  std::wstring short_name(folder.size() + MAX_PATH, L'\0');
  const DWORD length =
      GetShortPathNameW(folder.c_str(), short_name.data(), static_cast<DWORD>(short_name.size()));
  if (length > 0 && length < short_name.size()) {
    short_name.resize(length);
    ansi = imageio::AnsiName(short_name);
    if (!ansi.empty()) return ansi;
  }
  return imageio::Utf8Name(folder);
}

std::vector<std::string> CommandLineWords() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  if (words == nullptr) return out;
  for (int i = 0; i < count; ++i) out.push_back(imageio::ScriptName(words[i]));
  LocalFree(words);
  return out;
}

}  // namespace kest::host
