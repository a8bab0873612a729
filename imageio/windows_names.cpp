/*
 * Converts file names between bytes and wide characters with the Windows code page calls. An empty
 * result doubles as the failure signal, which the name functions use to choose between UTF-8 and
 * the ANSI code page.
 */
#include "imageio/windows_names.h"

#include <windows.h>

namespace kest::imageio {
namespace {

std::wstring ToWide(unsigned code_page, DWORD flags, std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The first call only measures. The length is passed explicitly, so no terminator is counted.
  const int count = MultiByteToWideChar(code_page, flags, text.data(), size, nullptr, 0);
  if (count <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(code_page, flags, text.data(), size, wide.data(), count);
  return wide;
}

// The bytes in `code_page`; with `exact`, empty unless every character has
// its own bytes there (no '?' and no look-alike put in).
std::string FromWide(unsigned code_page, std::wstring_view wide, bool exact) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  BOOL defaulted = FALSE;
  // The flags, and the defaulted flag, are refused for UTF-8.
  const bool utf8 = code_page == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int count = WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, nullptr,
                                        utf8 ? nullptr : &defaulted);
  if (count <= 0 || (exact && defaulted)) return {};
  std::string bytes(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(code_page, flags, wide.data(), size, bytes.data(), count, nullptr, nullptr);
  // Converting back catches a character that was changed without the defaulted flag being set.
  if (exact && ToWide(code_page, 0, bytes) != wide) return {};
  return bytes;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  // Empty text is tested first because ToWide returns empty for it as well as for bad bytes.
  return text.empty() || !ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, text).empty();
}

std::wstring WideName(std::string_view name) {
  std::wstring wide = ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, name);
  if (wide.empty()) wide = ToWide(CP_ACP, 0, name);
  return wide;
}

std::string Utf8Name(std::wstring_view name) { return FromWide(CP_UTF8, name, false); }

std::string AnsiName(std::wstring_view name) { return FromWide(CP_ACP, name, true); }

// In code page 1252, U+00E9 becomes the byte E9, which is not valid UTF-8, so it is returned as it
// is and WideName falls back to ANSI. The name U+00C3 U+00A9 would become C3 A9, which WideName
// would read as U+00E9, so it is given in UTF-8 instead.
std::string ScriptName(std::wstring_view name) {
  const std::string ansi = AnsiName(name);
  if (!ansi.empty() && !IsValidUtf8(ansi)) return ansi;
  bool ascii = true;
  for (const wchar_t c : name) ascii = ascii && c < 0x80;
  if (ascii && !ansi.empty()) return ansi;
  return Utf8Name(name);
}

}  // namespace kest::imageio
