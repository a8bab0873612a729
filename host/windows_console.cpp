/*
 * Turns a report of mixed encodings into UTF-16 and writes it straight to a console.
 * WriteToConsole first asks whether a console stands behind the stream and returns false, with
 * nothing written, when there is none. Otherwise ConsoleText splits the text and offers each word
 * to AppendWide under one code page after another.
 */
#include "host/windows_console.h"

#include <io.h>
#include <windows.h>

namespace kest::host {
namespace {

constexpr unsigned kShiftJis = 932;

bool IsWordBreak(unsigned char byte) { return byte < 0x40; }

// The word in `code_page`, or false when it is not valid there.
bool AppendWide(unsigned code_page, DWORD flags, std::string_view word, std::wstring* out) {
  const int size = static_cast<int>(word.size());
  // The length is passed, so no terminator is counted or written. A failure here leaves `out`
  // untouched, which lets the caller try the next code page.
  const int count = MultiByteToWideChar(code_page, flags, word.data(), size, nullptr, 0);
  if (count <= 0) return false;
  const std::size_t start = out->size();
  out->resize(start + static_cast<std::size_t>(count));
  MultiByteToWideChar(code_page, flags, word.data(), size, out->data() + start, count);
  return true;
}

}  // namespace

std::wstring ConsoleText(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = start;
    while (end < text.size() && !IsWordBreak(static_cast<unsigned char>(text[end]))) ++end;
    const std::string_view word = text.substr(start, end - start);
    // UTF-8 goes first because its byte patterns are stricter: many UTF-8 words would also pass as
    // code page 932 and come out as wrong characters.
    if (!word.empty() && !AppendWide(CP_UTF8, MB_ERR_INVALID_CHARS, word, &out) &&
        !AppendWide(kShiftJis, MB_ERR_INVALID_CHARS, word, &out)) {
      AppendWide(CP_ACP, 0, word, &out);
    }
    // A break byte is below 0x40, so it is ASCII and its value is already its UTF-16 unit.
    if (end < text.size()) out += static_cast<wchar_t>(static_cast<unsigned char>(text[end++]));
    start = end;
  }
  return out;
}

bool WriteToConsole(std::FILE* stream, std::string_view text) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
  // WriteConsoleW bypasses the stdio buffer; without the flush, text printed earlier could appear
  // after the report.
  std::fflush(stream);
  const std::wstring wide = ConsoleText(text);
  const wchar_t* next = wide.data();
  std::size_t left = wide.size();
  while (left > 0) {
    DWORD written = 0;
    // Long reports go out in pieces: 20000 units as 8192, 8192 and 3616 if each write is taken
    // whole.
    const DWORD chunk = left < 8192 ? static_cast<DWORD>(left) : 8192;
    if (!WriteConsoleW(handle, next, chunk, &written, nullptr) || written == 0) break;
    next += written;
    left -= written;
  }
  return true;
}

}  // namespace kest::host
