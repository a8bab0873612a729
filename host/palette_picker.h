// Picks a palette for an image: median cut, then refinements that move
// each colour to the per-channel median of the pixels nearest to it, where
// nearest is the module's own rule (least sum of absolute channel
// differences, the lowest index among equals). Deterministic, integer only,
// free of Lua.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kest::host {

// The most colours one call picks.
constexpr int kMaxPickedColours = 4096;

struct PickedPalette {
  int count = 0;               // colours written
  bool out_of_memory = false;  // then `colours` holds nothing of use
};

// Up to `wanted` colour numbers (0xRRGGBB) for the `count` pixels at
// `pixels` (4 bytes each, byte 0 blue, 1 green, 2 red; byte 3 is not read),
// written to `colours`: fewer only when the image has fewer distinct
// colours, which are then returned exactly. The most used colour comes
// first. `wanted` is from 1 to kMaxPickedColours.
PickedPalette PickColours(const uint8_t* pixels, std::size_t count, int wanted, uint32_t* colours) noexcept;

}  // namespace kest::host
