// The image library's Lua functions, by the file that holds them. Each is a
// lua_CFunction that raises its errors as Lua errors.
#pragma once

#include <lua.hpp>

namespace kest::host {

// image_files.cpp: image.load(path), img:save(path [, quality])
int LoadImage(lua_State* L);
int SaveImage(lua_State* L);

// image_edits.cpp: img:crop(x, y, w, h), img:paste(other, x, y), image.grey(img)
int CropImage(lua_State* L);
int PasteImage(lua_State* L);
int GreyImage(lua_State* L);

// image_folder.cpp: image.list(folder [, pattern]); OpenFolderListing
// prepares its metatable.
int ListFolder(lua_State* L);
void OpenFolderListing(lua_State* L);

// image_palette.cpp: image.palette(img, n)
int PickPalette(lua_State* L);

}  // namespace kest::host
