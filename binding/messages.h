// The module's own error texts. Each names the failing routine with its
// namespace, then " : ", then a Japanese message. The Japanese is kept as
// Shift_JIS (code page 932) bytes, which is what the module's hosts expect;
// the UTF-8 reading of each text is in the comment above it.
#pragma once

namespace kest::messages {

// "kest::luaA_TableArgs : メモリの確保に失敗しました。" (51 bytes)
inline constexpr char kPaletteAllocationFailed[] =
    "kest::luaA_TableArgs : "
    "\x83\x81\x83\x82\x83\x8A\x82\xCC\x8A\x6D\x95\xDB\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC"
    "\x82\xB5\x82\xBD\x81\x42";

// lua_pushfstring format after the routine prefix:
// "引数%dのバッファが小さすぎます（必要 %f バイト、実際 %f バイト）。"
// %d is the argument number, the two %f the needed and the actual block size.
inline constexpr char kBufferTooSmallFormat[] =
    "%s : "
    "\x88\xF8\x90\x94%d\x82\xCC\x83\x6F\x83\x62\x83\x74\x83\x40\x82\xAA\x8F\xAC\x82\xB3\x82\xB7"
    "\x82\xAC\x82\xDC\x82\xB7\x81\x69\x95\x4B\x97\x76 %f \x83\x6F\x83\x43\x83\x67\x81\x41\x8E\xC0"
    "\x8D\xDB %f \x83\x6F\x83\x43\x83\x67\x81\x6A\x81\x42";

// "kest::ReduceColor : パレットが空です。"
inline constexpr char kEmptyPalette[] =
    "kest::ReduceColor : "
    "\x83\x70\x83\x8C\x83\x62\x83\x67\x82\xAA\x8B\xF3\x82\xC5\x82\xB7\x81\x42";

static_assert(sizeof(kPaletteAllocationFailed) - 1 == 51, "the allocation message is 51 bytes");

}  // namespace kest::messages
