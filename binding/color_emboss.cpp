/*
 * Checks the image and map arguments of a Lua call, then passes their raw pointers with one shared
 * pixel count to the emboss kernel.
 */
#include "binding/color_emboss.h"

#include <cstdint>

#include "binding/buffer_args.h"
#include "pixel/dispatch.h"

namespace kest {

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

  // Runs after the checks because their errors look up arguments by index. With six arguments, -4
  // drops map, width and height, leaving the image buffer as the result.
  lua_settop(L, -4);
  EmbossTintWith(ChooseKernelSet(CallCpuLevel()), first, second, image, map, count);
  return 1;
}

}  // namespace kest
