#include <cmath>

#include "host/image_functions.h"
#include "host/image_userdata.h"
#include "imageio/image_file.h"
#include "imageio/jpeg_file.h"

// The imageio calls return plain outcomes; every raise comes after they
// have closed their files.
namespace kest::host {

int LoadImage(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  imageio::ImageSize size;
  imageio::ImageOutcome outcome = imageio::ReadImageSize(path, &size);
  if (outcome.fault != imageio::ImageFault::kNone) return RaiseFileError(L, "image.load", path, outcome);
  const imageio::ImageFormat format = outcome.format;
  const ImageView image = PushImage(L, "image.load", path, size.width, size.height);
  outcome = imageio::ReadImagePixels(path, format, size, image.bytes);
  if (outcome.fault != imageio::ImageFault::kNone) return RaiseFileError(L, "image.load", path, outcome);
  return 1;
}

int SaveImage(lua_State* L) {
  const ImageView image = CheckImage(L, 1);
  const char* path = luaL_checkstring(L, 2);
  const imageio::ImageFormat format = imageio::FormatForName(path);
  int quality = imageio::kDefaultJpegQuality;
  if (!lua_isnoneornil(L, 3)) {
    quality = static_cast<int>(CheckWhole(L, 3, "quality", 1, 100));
    // A quality that cannot be honoured is refused rather than dropped, so
    // that a script learns the file is not what it asked for.
    if (format == imageio::ImageFormat::kPng) {
      return luaL_error(L, "image:save: %s: a quality is for JPEG files only (PNG files are lossless)", path);
    }
  }
  const imageio::ImageOutcome outcome = imageio::WriteImageAtomically(
      path, imageio::ImageSize{image.width, image.height}, image.bytes, quality);
  if (outcome.fault != imageio::ImageFault::kNone) return RaiseFileError(L, "image:save", path, outcome);
  lua_settop(L, 1);
  return 1;
}

}  // namespace kest::host
