// The host's error report on a Windows console. The module's messages are
// code page 932 bytes and a traceback can name a script in UTF-8 or in the
// ANSI code page; a console shows bytes in its own code page, so the report
// is converted to wide characters, word by word, and written as such. A
// report that goes to a file or a pipe keeps its bytes, as a script's
// pcall sees them.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kest::host {

// `text` as wide characters. It is cut into words at the bytes 0x00-0x3F,
// which never occur inside a code page 932 or UTF-8 character; a word that is
// valid UTF-8 (ASCII included) is read as UTF-8, one that is valid code page
// 932 as that, any other in the ANSI code page.
std::wstring ConsoleText(std::string_view text);

// Whether `stream` is a console; if so `text` is written to it converted.
bool WriteToConsole(std::FILE* stream, std::string_view text);

}  // namespace kest::host
