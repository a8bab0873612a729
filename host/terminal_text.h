// The host's error report in the terminal's encoding. The module's own
// messages are Shift_JIS (code page 932) bytes, as the editors it serves
// display them; printed raw on a UTF-8 terminal they are unreadable. Only
// what the host prints itself goes through here: a script's own output and
// the error values a script catches keep their bytes.
#pragma once

#include <string>
#include <string_view>

namespace kest::host {

// Whether the user's locale (LC_ALL, LC_CTYPE, LANG) has UTF-8 as its
// codeset. The process's LC_CTYPE is put back to "C" afterwards, the locale
// scripts get in the lua interpreter. A locale the system does not have
// (LANG=ja_JP.UTF-8 on a machine without it) is judged by its name, as
// LocaleNameIsUtf8 reads it: the terminal is UTF-8 all the same.
bool LocaleIsUtf8();

// Whether a locale name such as "ja_JP.UTF-8" or "en_US.utf8@euro" names
// the UTF-8 codeset: the part between '.' and '@', compared without case,
// '-' or '_'.
bool LocaleNameIsUtf8(std::string_view name);

// `text` for a UTF-8 terminal. It is cut into words at the bytes 0x00-0x3F
// (controls, space, digits, punctuation such as ':' '/' '.' '('), which
// never occur inside a code page 932 character, so each word holds whole
// characters in either encoding. A word that is valid UTF-8 (ASCII included)
// stays as it is; a word that is not, but is valid code page 932, is
// converted; any other word stays as it is.
std::string Cp932WordsToUtf8(std::string_view text);

}  // namespace kest::host
