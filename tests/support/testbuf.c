/* Test-only Lua module that makes pixel buffers for the Lua test scripts:
 * full userdata of any size, light userdata at any offset into them, and
 * byte access. Like the module, it leaves the Lua symbols to the host. */
#include <lauxlib.h>
#include <lua.h>
#include <string.h>

static unsigned char* checkblock(lua_State* L, int index, size_t* size) {
  unsigned char* block = lua_touserdata(L, index);
  if (block == NULL) luaL_typerror(L, index, "userdata");
  *size = lua_type(L, index) == LUA_TUSERDATA ? lua_objlen(L, index) : (size_t)-1;
  return block;
}

static size_t checkrange(lua_State* L, size_t size, lua_Integer offset, size_t length) {
  if (offset < 0 || (size != (size_t)-1 && ((size_t)offset > size || length > size - (size_t)offset)))
    luaL_error(L, "testbuf: range %d+%d outside a block of %d bytes", (int)offset, (int)length, (int)size);
  return (size_t)offset;
}

/* new(size [, bytes]): a full userdata of size bytes, zero or starting with bytes. */
static int buf_new(lua_State* L) {
  size_t size = (size_t)luaL_checkinteger(L, 1), length = 0;
  const char* bytes = luaL_optlstring(L, 2, "", &length);
  unsigned char* block = lua_newuserdata(L, size);
  memset(block, 0, size);
  memcpy(block, bytes, length < size ? length : size);
  return 1;
}

/* light(buffer, offset): a light userdata pointing offset bytes into buffer. */
static int buf_light(lua_State* L) {
  size_t size;
  unsigned char* block = checkblock(L, 1, &size);
  lua_pushlightuserdata(L, block + checkrange(L, size, luaL_optinteger(L, 2, 0), 0));
  return 1;
}

/* get(buffer, offset, length) -> string */
static int buf_get(lua_State* L) {
  size_t size;
  unsigned char* block = checkblock(L, 1, &size);
  size_t length = (size_t)luaL_checkinteger(L, 3);
  size_t offset = checkrange(L, size, luaL_checkinteger(L, 2), length);
  lua_pushlstring(L, (const char*)block + offset, length);
  return 1;
}

/* set(buffer, offset, string) */
static int buf_set(lua_State* L) {
  size_t size, length;
  unsigned char* block = checkblock(L, 1, &size);
  const char* bytes = luaL_checklstring(L, 3, &length);
  memcpy(block + checkrange(L, size, luaL_checkinteger(L, 2), length), bytes, length);
  return 0;
}

static int buf_null(lua_State* L) {
  lua_pushlightuserdata(L, NULL);
  return 1;
}

__attribute__((visibility("default"))) int luaopen_testbuf(lua_State* L) {
  static const luaL_Reg functions[] = {{"new", buf_new}, {"light", buf_light}, {"get", buf_get},
                                       {"set", buf_set}, {"null", buf_null},   {NULL, NULL}};
  luaL_register(L, "testbuf", functions);
  return 1;
}
