// kest_image.so: the image library of kest-host as a Lua module, so that a
// script in lua5.1 or luajit can load, make and save the pixel buffers the
// kest_anm module rewrites. Like kest_anm it is not linked against a Lua
// library: the interpreter that loads it provides the Lua symbols.
#include <lua.hpp>

#include "host/image_library.h"

// The module's one public symbol; everything else is hidden by
// -fvisibility=hidden and the linker version script (on Windows, a DLL with
// one symbol marked for export exports that one alone).
#ifdef _WIN32
#define KEST_IMAGE_EXPORT extern "C" __declspec(dllexport)
#else
#define KEST_IMAGE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

KEST_IMAGE_EXPORT int luaopen_kest_image(lua_State* L) {
  kest::host::PushImageLibrary(L);
  return 1;
}
