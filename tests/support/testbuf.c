/* Test-only Lua module that makes pixel buffers for the Lua test scripts:
 * full userdata of any size, light userdata at any offset into them, and
 * byte access. Like the module, it leaves the Lua symbols to the host on
 * Linux; on Windows it links lua51.dll, as the module does. */
#include <lauxlib.h>
#include <lua.h>
#include <string.h>

#if defined(_WIN32)
#include <malloc.h>
#include <windows.h>
#define TESTBUF_EXPORT __declspec(dllexport)
#else
#include <alloca.h>
#include <dlfcn.h>
#define TESTBUF_EXPORT __attribute__((visibility("default")))
#endif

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

/* shifted(bytes, f, ...) -> f(...): calls f with this C frame grown by
 * `bytes`, so that every C function below it (a module function that f
 * calls) starts on a stack moved by that much. In a 32-bit Windows build,
 * whose frames are aligned to 4 bytes only (as in MSVC-built hosts), steps
 * of 4 reach every alignment that such a host can hand a module. */
static int buf_shifted(lua_State* L) {
  int bytes = (int)luaL_checkinteger(L, 1);
  volatile unsigned char* gap;
  luaL_argcheck(L, bytes >= 0 && bytes <= 256, 1, "0 to 256 bytes");
  gap = alloca((size_t)bytes + 1);
  gap[0] = 0;
  lua_call(L, lua_gettop(L) - 2, LUA_MULTRET);
  gap[0] = 1; /* keeps the gap alive across the call */
  return lua_gettop(L) - 1;
}

/* The address of `symbol` in the module library `file`, or NULL when the
 * library lacks it (the shipped module exports nothing but its entry
 * point). The library stays loaded: the module is in use by the state. */
typedef void (*any_function)(void);
static any_function module_symbol(lua_State* L, const char* file, const char* symbol) {
  any_function address = NULL;
#if defined(_WIN32)
  HMODULE library = LoadLibraryA(file);
  if (library != NULL) address = (any_function)GetProcAddress(library, symbol);
#else
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library != NULL) *(void**)&address = dlsym(library, symbol);
#endif
  if (library == NULL) luaL_error(L, "testbuf: cannot load %s", file);
  return address;
}

/* kernels(file, capped) -> name or nil: the kernel set that calls of the
 * module library `file` run (capped: as the test-only capped builds hold
 * them; otherwise what the CPU offers), asked through the symbol those
 * builds export. nil when the library lacks it, as the shipped one does. */
typedef const char* (*kernel_query)(int capped);
static int buf_kernels(lua_State* L) {
  const char* file = luaL_checkstring(L, 1);
  int capped = lua_toboolean(L, 2);
  kernel_query query = (kernel_query)module_symbol(L, file, "kest_test_kernel_set");
  if (query == NULL) {
    lua_pushnil(L);
  } else {
    lua_pushstring(L, query(capped));
  }
  return 1;
}

/* aligned_slot(file, kernel, seed) -> checksum or nil: the aligned-slot
 * kernel named `kernel` ("sse4.1 file", ...) of the Windows capped builds, on
 * the stack this call is given (see tests/support/aligned_slot.h). nil when
 * the library has no such kernel or the CPU lacks its set. */
typedef int (*aligned_slot_kernel)(const char* name, unsigned int seed, unsigned int* checksum);
static int buf_aligned_slot(lua_State* L) {
  const char* file = luaL_checkstring(L, 1);
  const char* name = luaL_checkstring(L, 2);
  unsigned int seed = (unsigned int)luaL_checknumber(L, 3), checksum = 0;
  aligned_slot_kernel kernel = (aligned_slot_kernel)module_symbol(L, file, "kest_test_aligned_slot");
  if (kernel != NULL && kernel(name, seed, &checksum)) {
    lua_pushnumber(L, (lua_Number)checksum);
  } else {
    lua_pushnil(L);
  }
  return 1;
}

TESTBUF_EXPORT int luaopen_testbuf(lua_State* L) {
  static const luaL_Reg functions[] = {{"new", buf_new},
                                       {"light", buf_light},
                                       {"get", buf_get},
                                       {"set", buf_set},
                                       {"null", buf_null},
                                       {"kernels", buf_kernels},
                                       {"shifted", buf_shifted},
                                       {"aligned_slot", buf_aligned_slot},
                                       {NULL, NULL}};
  luaL_register(L, "testbuf", functions);
  return 1;
}
