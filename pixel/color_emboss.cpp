#include "pixel/color_emboss.h"

#include <cstdint>

#include "pixel/buffer_args.h"
#include "pixel/emboss_kernels.h"
#include "pixel/kernel_set.h"

namespace kest {
namespace {

// True when the two runs of `count` pixels share bytes without starting at
// the same address. Compared as integers: the buffers may be unrelated
// objects, which pointer comparison does not order.
bool OverlapOtherThanExactly(const Pixel* image, const Pixel* map, int32_t count) {
  const auto a = reinterpret_cast<uintptr_t>(image);
  const auto b = reinterpret_cast<uintptr_t>(map);
  const uintptr_t bytes = static_cast<uintptr_t>(count) * sizeof(Pixel);
  return a != b && a < b + bytes && b < a + bytes;
}

}  // namespace

int ColorEmboss(lua_State* L) {
  constexpr int kImage = 3;
  constexpr int kMap = 4;
  constexpr const char* kRoutine = "kest::ColorEmboss";
  const auto first = static_cast<ColorNumber>(lua_tointeger(L, 1));
  const auto second = static_cast<ColorNumber>(lua_tointeger(L, 2));

  Pixel* image = PixelBufferAt(L, kImage);
  if (image == nullptr) return luaL_typerror(L, kImage, "userdata");
  const Pixel* map = PixelBufferAt(L, kMap);
  if (map == nullptr) return luaL_typerror(L, kMap, "userdata");
  const int32_t count = PixelCount(WrapToInt32(static_cast<uint64_t>(lua_tointeger(L, 5))),
                                   WrapToInt32(static_cast<uint64_t>(lua_tointeger(L, 6))));
  if (!BufferHolds(L, kImage, count)) return RaiseBufferTooSmall(L, kImage, count, kRoutine);
  if (!BufferHolds(L, kMap, count)) return RaiseBufferTooSmall(L, kMap, count, kRoutine);

  lua_settop(L, -4);
  if (count > 0) {
    if (OverlapOtherThanExactly(image, map, count)) {
      EmbossTint(first, second, image, map, count);
    } else {
      ChooseKernelSet(CallCpuLevel()).emboss_tint(first, second, image, map, count);
    }
  }
  return 1;
}

}  // namespace kest
