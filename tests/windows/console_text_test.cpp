// The report as a Windows console shows it: each word in the encoding it is
// in. Built for Windows and run under wine (whose output is a file, not a
// console, so kest-host.exe itself never converts there).
#include <cstdio>
#include <string>
#include <string_view>

#include "host/windows_console.h"

namespace {

struct Case {
  const char* what;
  std::string_view bytes;
  std::wstring_view wide;
};

// The module's empty-palette message in code page 932, a script path in
// UTF-8 beside it, and bytes that are neither.
const Case kCases[] = {
    {"ASCII", "photo.lua:3: boom", L"photo.lua:3: boom"},
    {"code page 932",
     "kest::ReduceColor : \x83\x70\x83\x8C\x83\x62\x83\x67\x82\xAA\x8B\xF3\x82\xC5\x82\xB7\x81\x42",
     L"kest::ReduceColor : \u30D1\u30EC\u30C3\u30C8\u304C\u7A7A\u3067\u3059\u3002"},
    {"a trail byte that is a backslash", "\x95\x5C.png", L"\u8868.png"},
    {"UTF-8 beside code page 932", "\xE5\x86\x99\xE7\x9C\x9F/a.lua:1: \x83\x70",
     L"\u5199\u771F/a.lua:1: \u30D1"},
    {"neither: the ANSI code page", "caf\xE9:", L"caf\u00E9:"},
};

}  // namespace

int main() {
  int failed = 0;
  for (const Case& c : kCases) {
    const std::wstring got = kest::host::ConsoleText(c.bytes);
    if (got != c.wide) {
      ++failed;
      std::printf("FAILED: %s:", c.what);
      for (wchar_t w : got) std::printf(" %04X", static_cast<unsigned>(w));
      std::printf("\n");
    }
  }
  const int count = static_cast<int>(sizeof kCases / sizeof kCases[0]);
  std::printf("%d passed, %d failed\n", count - failed, failed);
  return failed == 0 ? 0 : 1;
}
