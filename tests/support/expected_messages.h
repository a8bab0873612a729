// The module's error texts as the tests and the fuzzer expect them, written
// out here byte for byte rather than taken from binding/messages.h, so that
// a wrong text there is still caught. Shift_JIS bytes; the UTF-8 reading is
// beside each.
#pragma once

namespace kest::testing::expected {

// "kest::luaA_TableArgs : メモリの確保に失敗しました。"
inline constexpr char kAllocationFailed[] =
    "kest::luaA_TableArgs : "
    "\x83\x81\x83\x82\x83\x8A\x82\xCC\x8A\x6D\x95\xDB\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC"
    "\x82\xB5\x82\xBD\x81\x42";

// "kest::ReduceColor : パレットが空です。"
inline constexpr char kEmptyPalette[] =
    "kest::ReduceColor : \x83\x70\x83\x8C\x83\x62\x83\x67\x82\xAA\x8B\xF3\x82\xC5\x82\xB7\x81\x42";

// "引数", the word before the argument number of the "too small" text.
inline constexpr char kArgumentWord[] = "\x88\xF8\x90\x94";

}  // namespace kest::testing::expected

// "<routine> : 引数<arg>のバッファが小さすぎます（必要 <needed> バイト、実際 <actual> バイト）。"
// as one string literal; every argument a string literal.
#define KEST_EXPECTED_TOO_SMALL(routine, arg, needed, actual)                                \
  routine " : \x88\xF8\x90\x94" arg                                                          \
          "\x82\xCC\x83\x6F\x83\x62\x83\x74\x83\x40\x82\xAA"                                 \
          "\x8F\xAC\x82\xB3\x82\xB7\x82\xAC\x82\xDC\x82\xB7\x81\x69\x95\x4B\x97\x76 " needed \
          " \x83\x6F\x83\x43\x83\x67\x81\x41\x8E\xC0\x8D\xDB " actual                        \
          " \x83\x6F\x83\x43\x83\x67"                                                        \
          "\x81\x6A\x81\x42"
