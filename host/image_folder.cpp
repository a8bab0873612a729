#include <cerrno>
#include <cstring>

#include "host/image_functions.h"
#include "imageio/file_system.h"
#include "imageio/folder_walk.h"

// image.list(folder [, pattern]). The open folder is owned by a userdata
// whose __gc closes it, so a Lua error anywhere in the walk (a lack of
// memory, a pattern too complex) leaves nothing for C++ to release: the
// collector closes the folder.
namespace kest::host {
namespace {

constexpr const char* kFolderType = "kest_image.folder";

struct OpenFolder {
  imageio::FolderWalk* walk;
};

int CloseFolder(lua_State* L) {
  OpenFolder* open = static_cast<OpenFolder*>(lua_touserdata(L, 1));
  if (open->walk != nullptr) imageio::CloseFolderWalk(open->walk);
  open->walk = nullptr;
  return 0;
}

// Names in byte order, the same on every machine and in every locale
// (Lua's own < on strings follows the collation of the C library).
int ByteOrder(lua_State* L) {
  std::size_t a_length = 0, b_length = 0;
  const char* a = lua_tolstring(L, 1, &a_length);
  const char* b = lua_tolstring(L, 2, &b_length);
  const int order = std::memcmp(a, b, a_length < b_length ? a_length : b_length);
  lua_pushboolean(L, order < 0 || (order == 0 && a_length < b_length));
  return 1;
}

// Calls string.find (upvalue 1) on `subject` and the pattern at
// `pattern_index`: whether it matched. A malformed pattern raises with the
// call's name, since Lua finds some faults only in a subject that reaches
// them.
bool Matches(lua_State* L, const char* subject, int pattern_index) {
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushstring(L, subject);
  lua_pushvalue(L, pattern_index);
  if (lua_pcall(L, 2, 1, 0) != 0) {
    luaL_error(L, "image.list: bad pattern '%s': %s", lua_tostring(L, pattern_index), lua_tostring(L, -1));
  }
  const bool matched = !lua_isnil(L, -1);
  lua_pop(L, 1);
  return matched;
}

}  // namespace

int ListFolder(lua_State* L) {
  const char* folder = luaL_checkstring(L, 1);
  const bool filtered = !lua_isnoneornil(L, 2);
  if (filtered) luaL_checkstring(L, 2);
  lua_settop(L, 2);
  if (!lua_isfunction(L, lua_upvalueindex(1)) || !lua_isfunction(L, lua_upvalueindex(2))) {
    return luaL_error(L, "image.list: needs the string and table libraries, opened before the image library");
  }
  // A pattern malformed from its start is reported before the folder is
  // read, also when no name would reach the fault.
  if (filtered) Matches(L, "", 2);
  bool is_folder = false;
  int error = imageio::StatFolder(folder, &is_folder);
  if (error != 0) {
    return luaL_error(L, "image.list: %s: cannot open the folder (%s)", folder, std::strerror(error));
  }
  if (!is_folder) return luaL_error(L, "image.list: %s: not a folder", folder);

  OpenFolder* open = static_cast<OpenFolder*>(lua_newuserdata(L, sizeof(OpenFolder)));  // [.., open]
  open->walk = nullptr;
  luaL_getmetatable(L, kFolderType);
  lua_setmetatable(L, -2);
  open->walk = imageio::OpenFolderWalk(folder, &error);
  if (open->walk == nullptr) {
    return luaL_error(L, "image.list: %s: cannot open the folder (%s)", folder, std::strerror(error));
  }
  lua_newtable(L);  // [.., open, names]
  int count = 0;
  int read_error = 0;
  while (const char* name = imageio::NextFileName(open->walk, &read_error)) {
    if (filtered && !Matches(L, name, 2)) continue;
    lua_pushstring(L, name);
    lua_rawseti(L, -2, ++count);
  }
  lua_pushcfunction(L, CloseFolder);
  lua_pushvalue(L, -3);
  lua_call(L, 1, 0);
  if (read_error != 0) {
    return luaL_error(L, "image.list: %s: cannot read the folder (%s)", folder, std::strerror(read_error));
  }
  lua_pushvalue(L, lua_upvalueindex(2));  // table.sort
  lua_pushvalue(L, -2);
  lua_pushcfunction(L, ByteOrder);
  lua_call(L, 2, 0);
  return 1;
}

void OpenFolderListing(lua_State* L) {
  luaL_newmetatable(L, kFolderType);
  lua_pushcfunction(L, CloseFolder);
  lua_setfield(L, -2, "__gc");
  lua_pop(L, 1);
}

}  // namespace kest::host
