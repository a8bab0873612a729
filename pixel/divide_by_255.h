// The division by 255 of the emboss blend, as the vector loops do it. A
// blend sum value * (255 - w) + target * w never exceeds 255 * 255, so it
// fits a 16-bit lane, and for every such sum v
//   v / 255 == ((v * kDivideBy255Multiplier) >> 16) >> kDivideBy255Shift,
// the high half of an unsigned 16-bit product (pmulhuw) and one shift: two
// instructions per lane instead of a division. The kernel tests prove it for
// every sum that can occur. Plain constants, so the files built for
// different instruction sets share no code.
#pragma once

#include <cstdint>

namespace kest {

constexpr uint16_t kDivideBy255Multiplier = 0x8081;
constexpr int kDivideBy255Shift = 7;
constexpr uint32_t kLargestBlendSum = 255 * 255;

}  // namespace kest
