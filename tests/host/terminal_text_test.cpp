// The report's conversion word by word: code page 932 words become UTF-8,
// everything else keeps its bytes.
#include "host/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kest::host {
namespace {

// "パレットが空です。" and "引数" in code page 932 and in UTF-8.
const std::string kEmptyCp932 = "\x83\x70\x83\x8C\x83\x62\x83\x67\x82\xAA\x8B\xF3\x82\xC5\x82\xB7\x81\x42";
const std::string kEmptyUtf8 = "パレットが空です。";
const std::string kArgumentCp932 = "\x88\xF8\x90\x94";

struct Case {
  const char* name;
  std::string text;
  std::string expected;
};

TEST(TerminalText, ConvertsCodePage932WordsOnly) {
  const Case cases[] = {
      {"ascii", "script.lua:3: boom\nstack traceback:\n\t[C]: ?",
       "script.lua:3: boom\nstack traceback:\n\t[C]: ?"},
      {"module message", "x.lua:1: kest::ReduceColor : " + kEmptyCp932,
       "x.lua:1: kest::ReduceColor : " + kEmptyUtf8},
      // Trail bytes 0x40-0x7E are ASCII letters: "引数3の" keeps its 3.
      {"trail bytes in the ASCII range", kArgumentCp932 + "3\x82\xCC", "引数3の"},
      {"already UTF-8", "ユーザー/写真.lua:2: " + kEmptyUtf8, "ユーザー/写真.lua:2: " + kEmptyUtf8},
      // A UTF-8 folder name (also valid code page 932, byte for byte) next
      // to the module's message: each word keeps or changes on its own.
      {"mixed", "ユーザー/a.lua:1: " + kEmptyCp932, "ユーザー/a.lua:1: " + kEmptyUtf8},
      {"lead byte without its trail", "x \x83: y", "x \x83: y"},
      {"bytes in neither encoding", "\x80\xA0\xFD rest", "\x80\xA0\xFD rest"},
      {"backslash and tilde stay ASCII", "C:\\dir\\~x " + kArgumentCp932, "C:\\dir\\~x 引数"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp932WordsToUtf8(c.text), c.expected) << c.name;
}

// The codeset part of a locale's name, for locales the system lacks.
TEST(TerminalText, LocaleNamesOfUtf8) {
  const struct {
    const char* name;
    bool utf8;
  } cases[] = {
      {"ja_JP.UTF-8", true},  {"en_US.utf8", true},  {"de_DE.UTF-8@euro", true},
      {"C.Utf_8", true},      {"ja_JP.SJIS", false}, {"ja_JP.eucJP", false},
      {"ja_JP", false},       {"UTF-8", false},      {"ja_JP.UTF-16", false},
      {"ja_JP.utf8x", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LocaleNameIsUtf8(c.name), c.utf8) << c.name;
}

}  // namespace
}  // namespace kest::host
