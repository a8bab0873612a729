#include "binding/reduce_color.h"

#include "binding/buffer_args.h"
#include "binding/messages.h"
#include "binding/table_args.h"
#include "pixel/dispatch.h"

namespace kest {

int ReduceColor(lua_State* L) {
  constexpr int kBuffer = 3;
  constexpr const char* kRoutine = "kest::ReduceColor";
  const bool carry = lua_tointeger(L, 1) == 1;

  // Arguments 3 to 5 are read before the palette: its storage box goes on
  // top of the stack, which for a call with fewer than five arguments is one
  // of their slots. None of these reads can raise, and the errors they lead
  // to are still raised after the palette's own.
  Pixel* pixels = PixelBufferAt(L, kBuffer);
  const PixelImage image{pixels, WrapToInt32(static_cast<uint64_t>(lua_tointeger(L, 4))),
                         WrapToInt32(static_cast<uint64_t>(lua_tointeger(L, 5)))};
  const int32_t count = PixelCount(image.width, image.height);
  const bool buffer_holds = pixels == nullptr || count <= 0 || BufferHolds(L, kBuffer, count);

  luaA_TableArgs palette(L);  // [args..., box?]

  // Each check frees the palette and restores the stack before it raises,
  // so the error sees the arguments as passed and a script that keeps
  // failing does not pile up blocks for the collector to find.
  if (pixels == nullptr) {
    palette.Release(L);
    return luaL_typerror(L, kBuffer, "userdata");
  }
  if (count > 0) {
    if (!buffer_holds) {
      palette.Release(L);
      return RaiseBufferTooSmall(L, kBuffer, count, kRoutine);
    }
    if (palette.count == 0) return luaL_error(L, "%s", messages::kEmptyPalette);
    const KernelSet& kernels = ChooseKernelSet(CallCpuLevel());
    (carry ? ReduceCarryWith : ReduceNearestWith)(kernels, palette.View(), image);
  }

  palette.Release(L);  // [args...]
  return 3;
}

}  // namespace kest
