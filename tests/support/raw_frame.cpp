// raw_frame IN.png OUT: the pixels of a PNG file as the module sees them (4
// bytes each, blue, green, red, alpha; rows top to bottom), for test
// scripts whose interpreter cannot read PNG.
#include <cstdio>
#include <string>

#include "imageio/whole_image.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: raw_frame IN.png OUT\n");
    return 2;
  }
  kest::imageio::BgraImage image;
  std::string error;
  if (!kest::imageio::LoadImageFile(argv[1], &image, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr ||
      std::fwrite(image.pixels.data(), 1, image.pixels.size(), out) != image.pixels.size() ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
