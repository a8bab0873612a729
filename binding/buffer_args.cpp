/*
 * Compares a full userdata's block size with the bytes a pixel count needs, and reports both sizes
 * when raising the error.
 */
#include "binding/buffer_args.h"

#include <cstddef>

#include "binding/messages.h"

namespace kest {
namespace {

// Widening before the multiply avoids 32-bit overflow; a zero or negative count needs 0 bytes.
uint64_t BytesFor(int32_t count) { return count > 0 ? static_cast<uint64_t>(count) * sizeof(Pixel) : 0; }

}  // namespace

bool BufferHolds(lua_State* L, int index, int32_t count) {
  if (lua_type(L, index) != LUA_TUSERDATA) return true;
  return lua_objlen(L, index) >= BytesFor(count);
}

int RaiseBufferTooSmall(lua_State* L, int index, int32_t count, const char* routine) {
  const auto needed = static_cast<lua_Number>(BytesFor(count));
  const auto actual = static_cast<lua_Number>(lua_objlen(L, index));
  return luaL_error(L, messages::kBufferTooSmallFormat, routine, index, needed, actual);
}

}  // namespace kest
