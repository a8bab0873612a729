#include "host/terminal_text.h"

#include <iconv.h>
#include <langinfo.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace kest::host {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
    const unsigned char lead = bytes[i];
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > size || bytes[i + 1] < low || bytes[i + 1] > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (!IsContinuation(bytes[i + k])) return false;
    }
    i += length;
  }
  return true;
}

// No code page 932 character contains one of these bytes: they are
// single-byte characters, and trail bytes start at 0x40.
bool IsWordBreak(unsigned char byte) { return byte < 0x40; }

// The word converted into `out`, or false when it is not code page 932.
bool ConvertWord(iconv_t converter, std::string_view word, std::string* out) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);  // a fresh start
  std::string converted(word.size() * 3, '\0');          // a 1- or 2-byte character is at most 3 in UTF-8
  char* in = const_cast<char*>(word.data());
  std::size_t in_left = word.size();
  char* to = converted.data();
  std::size_t to_left = converted.size();
  if (iconv(converter, &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1) || in_left != 0) {
    return false;
  }
  converted.resize(converted.size() - to_left);
  *out += converted;
  return true;
}

}  // namespace

bool LocaleNameIsUtf8(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view codeset = name.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  std::string letters;
  for (const char c : codeset) {
    if (c != '-' && c != '_') letters += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return letters == "utf8";
}

bool LocaleIsUtf8() {
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  } else {
    // The locale is not installed, but the terminal it was meant for still
    // shows what its name says: the name setlocale would have used, the
    // first of these that is set and not empty.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(variable);
      if (value != nullptr && *value != '\0') {
        utf8 = LocaleNameIsUtf8(value);
        break;
      }
    }
  }
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}

std::string Cp932WordsToUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  // glibc's name for Microsoft's code page 932 (Shift_JIS with its
  // extensions, '\' and '~' kept as ASCII).
  iconv_t converter = iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string out;
  out.reserve(text.size() * 3 / 2);
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = start;
    while (end < text.size() && !IsWordBreak(static_cast<unsigned char>(text[end]))) ++end;
    const std::string_view word = text.substr(start, end - start);
    if (IsValidUtf8(word) || !ConvertWord(converter, word, &out)) out += word;
    // The break byte itself, if any.
    if (end < text.size()) out += text[end++];
    start = end;
  }
  iconv_close(converter);
  return out;
}

}  // namespace kest::host
