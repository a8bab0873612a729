// The emboss tint a vector of pixels at a time, written once for every
// instruction set's step: the pixels before the first whole step, the whole
// steps in place, and the pixels after the last one. Included inside the
// anonymous namespace of each instruction-set file, so every copy is
// compiled with that file's flags.
//
// A step type S gives:
//   S::kStep         pixels a step
//   S::kAlignment    bytes the image stores are aligned to where the image
//                    lies on whole pixels (a store across two cache lines
//                    costs about twice one within a line)
//   S::kReadsBefore  map bytes a step reads before its first pixel (0 to 3);
//                    they belong to the pixel before and are never used
//   S::Vector        kStep pixels
//   S::Splat(c)      colour c (24 bits, each byte less 128) in every pixel
//   S::Input         what one step reads; S::Load(image, map) reads it, the
//                    map first, so an image that is its own map steers each
//                    pixel by its colour as it stood
//   S::Tint(t, in)   the tinted pixels of one step, byte 3 as it was
//   S::Store(image, v)
#pragma once

#include <cstdint>
#include <cstring>

#include "kest/pixel.h"

namespace kest {
namespace {

template <typename S>
struct EmbossTargets {
  typename S::Vector first;   // C1 in every pixel, each byte less 128
  typename S::Vector second;  // C2 likewise
};

// Up to kStep pixels through the same step in copies, so nothing is read or
// written outside either buffer: the first pixels (whose early map reads
// would fall before the map) and the last ones short of a step.
template <typename S>
void EmbossInCopies(const EmbossTargets<S>& targets, uint8_t* image, const uint8_t* map, int32_t count) {
  constexpr int kBefore = 4;  // room for the early reads
  static_assert(S::kReadsBefore >= 0 && S::kReadsBefore < kBefore, "a step reads within the pixel before it");
  uint8_t image_copy[4 * S::kStep] = {};
  uint8_t map_copy[kBefore + 4 * S::kStep] = {};
  std::memcpy(image_copy, image, 4 * static_cast<size_t>(count));
  std::memcpy(map_copy + kBefore, map, 4 * static_cast<size_t>(count));
  S::Store(image_copy, S::Tint(targets, S::Load(image_copy, map_copy + kBefore)));
  std::memcpy(image, image_copy, 4 * static_cast<size_t>(count));
}

// The pixels that go through copies before the first whole step: where the
// image lies on whole pixels, up to where the stores become aligned; else
// none, or a whole step where the step reads before its first pixel (the
// map has no byte before pixel 0). At most kStep, at most count.
template <typename S>
int32_t EmbossHeadLength(const Pixel* image, int32_t count) {
  const auto misalignment = static_cast<int32_t>(reinterpret_cast<uintptr_t>(image) % S::kAlignment);
  int32_t head = S::kReadsBefore > 0 ? S::kStep : 0;
  if (misalignment % 4 == 0 && misalignment != 0) head = (S::kAlignment - misalignment) / 4;
  return head < count ? head : count;
}

template <typename S>
void EmbossInSteps(ColorNumber first, ColorNumber second, Pixel* image, const Pixel* map, int32_t count) {
  static_assert(S::kAlignment == 4 * S::kStep, "the head aligns the stores to a whole step");
  if (count <= 0) return;  // as the reference: no pixels
  const EmbossTargets<S> targets{S::Splat((first & 0xFFFFFFu) ^ 0x808080u),
                                 S::Splat((second & 0xFFFFFFu) ^ 0x808080u)};
  // Offsets as pixels, never as byte counts: 4 * k overflows 32 bits from
  // 2^29 pixels on.
  const auto out = [image](int32_t k) { return reinterpret_cast<uint8_t*>(image + k); };
  const auto in = [map](int32_t k) { return reinterpret_cast<const uint8_t*>(map + k); };

  const int32_t head = EmbossHeadLength<S>(image, count);
  if (head > 0) EmbossInCopies(targets, out(0), in(0), head);
  const int32_t steps = (count - head) / S::kStep;
  const int32_t end = head + steps * S::kStep;

  // The whole steps in place. A step that reads the map early has its loads
  // come before the previous step's store: those early reads touch the bytes
  // that store writes (the same bytes when the map is the image, or bytes
  // 4 KiB apart, which the CPU cannot tell from them at first), and a load
  // behind such a store waits for it. The bytes in question are never used,
  // and every pixel's own map bytes are read before its image bytes are
  // written. A step that reads nothing early loads and stores in turn (the
  // loads ahead would only cost registers).
  if constexpr (S::kReadsBefore > 0) {
    if (steps > 0) {
      typename S::Input next = S::Load(out(head), in(head));
      int32_t k = head;
      for (; k + S::kStep < end; k += S::kStep) {
        const typename S::Input current = next;
        next = S::Load(out(k + S::kStep), in(k + S::kStep));
        S::Store(out(k), S::Tint(targets, current));
      }
      S::Store(out(k), S::Tint(targets, next));
    }
  } else {
    for (int32_t k = head; k < end; k += S::kStep) S::Store(out(k), S::Tint(targets, S::Load(out(k), in(k))));
  }
  if (end < count) EmbossInCopies(targets, out(end), in(end), count - end);
}

}  // namespace
}  // namespace kest
