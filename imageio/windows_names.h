// Names of files on Windows, between the bytes a Lua script holds and the
// wide characters of the system's calls. A name that is valid UTF-8 is read
// as UTF-8, any other in the ANSI code page (932 on Japanese Windows). The
// other way, a name is given to scripts in the ANSI code page when that
// holds each of its characters and its bytes cannot be taken for UTF-8
// (plain ASCII can), and in UTF-8 otherwise: either way, handed back it names
// the same file.
#pragma once

#include <string>
#include <string_view>

namespace kest::imageio {

bool IsValidUtf8(std::string_view text);

// The name as wide characters, by the rule above; empty for an empty name.
std::wstring WideName(std::string_view name);

std::string Utf8Name(std::wstring_view name);

// The name in the ANSI code page; empty when that lacks one of its
// characters.
std::string AnsiName(std::wstring_view name);

// The bytes to give a script for `name`, by the rule above.
std::string ScriptName(std::wstring_view name);

}  // namespace kest::imageio
