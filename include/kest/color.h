// Colour numbers as scripts write them: 0xRRGGBB, higher bits ignored.
#pragma once

#include <cstdint>

#include "kest/pixel.h"

namespace kest {

using ColorNumber = uint32_t;

constexpr uint8_t RedOf(uint64_t color) { return static_cast<uint8_t>(color >> 16); }
constexpr uint8_t GreenOf(uint64_t color) { return static_cast<uint8_t>(color >> 8); }
constexpr uint8_t BlueOf(uint64_t color) { return static_cast<uint8_t>(color); }

constexpr PaletteEntry EntryOf(uint64_t color) {
  return PaletteEntry{BlueOf(color), GreenOf(color), RedOf(color)};
}

// A palette number as a 64-bit integer: truncated toward zero, with NaN and
// numbers outside the 64-bit range (whose plain conversion is undefined)
// giving 0.
constexpr int64_t TruncateToInt64(double number) {
  // -2^63 is representable and fits; 2^63 does not. NaN fails both tests.
  return number >= -9223372036854775808.0 && number < 9223372036854775808.0 ? static_cast<int64_t>(number)
                                                                            : 0;
}

}  // namespace kest
