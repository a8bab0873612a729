// The division by 255 of the emboss blend, as the vector loops do it. A
// blend sum v = value * (255 - w) + target * w never exceeds 255 * 255, and
// for every such sum
//   v / 255 == ((v + kDivideBy255Addend) * kDivideBy255Multiplier) >> 16,
// the high half of an unsigned 16-bit product (pmulhuw): one instruction a
// lane instead of a division, the addend folded into an addition the loops
// make anyway. v + 1 still fits 16 bits. The kernel tests prove the identity
// for every sum that can occur. Plain constants, so the files built for
// different instruction sets share no code.
#pragma once

#include <cstdint>

namespace kest {

constexpr uint32_t kDivideBy255Addend = 1;
constexpr uint16_t kDivideBy255Multiplier = 257;
constexpr uint32_t kLargestBlendSum = 255 * 255;

}  // namespace kest
