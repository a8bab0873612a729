/*
 * Makes the frames and palettes that the benchmarks work on, from the image and palette files in
 * the assets folder or from fixed-seed generators, so that each run sees the same data. A frame is
 * built on first request and kept in a function-local static until the process ends, so callers
 * may hold the returned references. The caches take no lock: a frame has to be made before several
 * threads ask for it, as PrepareReferences does. A missing or unreadable asset ends the process
 * through Fail, so callers have no error to handle.
 */
#include "bench/workload.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <unordered_set>
#include <utility>

#include "bench/frame_kinds.h"
#include "bench/kind_rows.h"
#include "imageio/derived_frames.h"
#include "kest/color.h"

namespace kest::bench {
namespace {

const std::string kAssets = KEST_ASSETS_DIR;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "kest_bench: %s\n", message.c_str());
  std::exit(1);
}

const imageio::BgraImage& Photo() {
  // Loaded on first use and once only; the other photo frames are copied or scaled from it.
  static const imageio::BgraImage photo = [] {
    imageio::BgraImage image;
    std::string error;
    if (!imageio::LoadImageFile(kAssets + "/coffee-1080p.png", &image, &error)) Fail(error);
    return image;
  }();
  return photo;
}

}  // namespace

const Frame& FullHdFrame() { return FrameOfSize(Photo().width, Photo().height); }

const Frame& FrameOfSize(uint32_t width, uint32_t height) {
  static std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<Frame>> frames;
  // A new key gets a null pointer, which marks a frame still to be made. Later insertions into the
  // map do not move the frames already handed out.
  std::unique_ptr<Frame>& frame = frames[{width, height}];
  if (!frame) {
    frame = std::make_unique<Frame>();
    // At the photo's own size its pixels are copied as they are, with no scaling.
    frame->image = width == Photo().width && height == Photo().height
                       ? Photo()
                       : imageio::ScaleNearest(Photo(), width, height);
    frame->map = imageio::BrightnessMap(frame->image);
  }
  return *frame;
}

const Frame& ImageFrame(const std::string& file, uint32_t width, uint32_t height) {
  static std::map<std::string, std::unique_ptr<Frame>> frames;
  // The key is the file name alone, so the size of the first request is the one kept; each file
  // goes with one size, as chelsea.png does in FrameOf.
  std::unique_ptr<Frame>& frame = frames[file];
  if (!frame) {
    imageio::BgraImage image;
    std::string error;
    if (!imageio::LoadImageFile(kAssets + "/" + file, &image, &error)) Fail(error);
    frame = std::make_unique<Frame>();
    frame->image = imageio::ScaleNearest(image, width, height);
    frame->map = imageio::BrightnessMap(frame->image);
  }
  return *frame;
}

const Frame& NoiseFrame() {
  static const Frame frame = [] {
    Frame noise;
    noise.image.width = 1920;
    noise.image.height = 1080;
    noise.image.pixels.resize(std::size_t{4} * 1920 * 1080);
    // A 32-bit xorshift generator, stepped once a pixel; its low 24 bits fill the three colour
    // bytes. The seed must not be 0, from which it would never move.
    uint32_t state = 2463534242u;
    for (std::size_t k = 0; k < noise.image.pixels.size(); k += 4) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      for (int i = 0; i < 3; ++i) noise.image.pixels[k + i] = static_cast<uint8_t>(state >> (8 * i));
      noise.image.pixels[k + 3] = 0xFF;
    }
    noise.map = imageio::BrightnessMap(noise.image);
    return noise;
  }();
  return frame;
}

namespace {

// A palette file: one colour a line, 0xRRGGBB in hex.
std::vector<uint32_t> ReadHexPalette(const std::string& path) {
  std::ifstream in(path);
  if (!in) Fail("cannot read " + path);
  std::vector<uint32_t> colours;
  std::string line;
  while (std::getline(in, line)) {
    // Base 16 accepts the digits with or without a leading 0x; blank lines, such as one at the
    // end, are skipped.
    if (!line.empty()) colours.push_back(static_cast<uint32_t>(std::stoul(line, nullptr, 16)));
  }
  return colours;
}

}  // namespace

std::vector<uint32_t> MedianCutPalette(const std::string& image, int size) {
  return ReadHexPalette(kAssets + "/pal_mc_" + image + "_" + std::to_string(size) + ".hex");
}

std::vector<uint32_t> BundledPalette(int size) {
  const std::string path = kAssets + "/pal_" + std::to_string(size) + ".hex";
  std::vector<uint32_t> colours = ReadHexPalette(path);
  // Operation::name() is made from the number of colours, so a file of another length would be
  // timed under a name that the summary tables do not expect.
  if (colours.size() != static_cast<std::size_t>(size))
    Fail(path + " does not hold " + std::to_string(size) + " colours");
  return colours;
}

std::vector<uint32_t> PaletteFromPhoto(int size) {
  return imageio::ColoursOf(Photo(), static_cast<std::size_t>(size));
}

const std::vector<FrameKind>& FrameKinds() {
  static std::vector<FrameKind> kinds = {
      {"mosaic-720p", "detailed photo 1280×720", 1280, 720, true, true},
      {"mosaic-1080p", "detailed photo 1920×1080", 1920, 1080, true, true},
      {"mosaic-4k", "detailed photo 3840×2160", 3840, 2160, true, true},
      {"coffee-1080p", "the bundled photo 1920×1080", 1920, 1080, true, true},
      {"flat-1080p", "flat art 1920×1080", 1920, 1080, false, true},
      {"ui-1080p", "interface 1920×1080", 1920, 1080, false, true},
      {"noise-1080p", "noise 1920×1080", 1920, 1080, false, true},
      // 82,944 pixels: above the 65,536 below which the answer blocks
      // decline, small enough for the reference check at 65,537 entries.
      {"mosaic-216p", "detailed photo 384×216", 384, 216, true, false},
  };
  // The static's initialiser runs once, so later calls add nothing. After that the vector no
  // longer grows, and pointers to its elements, as KindFrame takes, stay good.
  static const bool strips_added = [] {
    // One row of crops for each frame size at the dispatch's edges.
    for (const PixelEdge& edge : kDispatchEdgePixels) {
      const std::string pixels = std::to_string(edge.pixels);
      bool known = false;
      // The edge list repeats a frame size for each palette size tried on it: 262,143 and 262,144
      // pixels both stand there twice, so ten edges make eight frames.
      for (const FrameKind& k : kinds) known = known || k.name == "mosaic-" + pixels + "px";
      if (!known) {
        kinds.push_back({"mosaic-" + pixels + "px", "detailed photo, " + pixels + " pixels in a row",
                         static_cast<uint32_t>(edge.pixels), 1, true, false});
      }
    }
    return true;
  }();
  (void)strips_added;
  return kinds;
}

const Frame& KindFrame(const std::string& name) {
  static std::map<std::string, std::unique_ptr<Frame>> frames;
  std::unique_ptr<Frame>& frame = frames[name];
  if (frame) return *frame;
  const FrameKind* kind = nullptr;
  // Goes through the whole list and keeps the last match, which is the only one as long as names
  // are unique.
  for (const FrameKind& k : FrameKinds()) kind = name == k.name ? &k : kind;
  if (kind == nullptr) Fail("no frame kind " + name);
  frame = std::make_unique<Frame>();
  // The part before the first dash chooses the maker: "mosaic-262144px" gives "mosaic". Any prefix
  // not tested below gets the noise, at 1920x1080 whatever size the kind states, so a new sort of
  // frame needs its own branch.
  const std::string prefix = kind->name.substr(0, kind->name.find('-'));
  if (prefix == "mosaic") {
    frame->image = MosaicFrame(kAssets, kind->width, kind->height);
  } else if (prefix == "coffee") {
    frame->image = Photo();
  } else if (prefix == "flat") {
    frame->image = FlatArtFrame(kind->width, kind->height);
  } else if (prefix == "ui") {
    frame->image = InterfaceFrame(kind->width, kind->height);
  } else {
    frame->image = NoiseFrame().image;
  }
  frame->map = imageio::BrightnessMap(frame->image);
  return *frame;
}

bool WriteKindFrames(const std::string& folder) {
  for (const FrameKind& kind : FrameKinds()) {
    if (!kind.in_table) continue;
    const Frame& frame = KindFrame(kind.name);
    std::string error;
    if (!imageio::SaveImageFile(folder + "/" + kind.name + ".png", frame.image.width, frame.image.height,
                                frame.image.pixels.data(), &error)) {
      // Stops at the first frame that cannot be written; those before it stay in the folder.
      std::fprintf(stderr, "kest_bench: %s\n", error.c_str());
      return false;
    }
  }
  return true;
}

std::vector<uint32_t> KindMedianCut(const std::string& name, int size) {
  // The bundled photo's were made before the frame kinds, under its own name.
  const std::string stem = name == "coffee-1080p" ? "coffee" : name;
  return ReadHexPalette(kAssets + "/pal_mc_" + stem + "_" + std::to_string(size) + ".hex");
}

std::vector<uint32_t> KindColours(const std::string& name, int size) {
  std::vector<uint32_t> colours = imageio::ColoursOf(KindFrame(name).image, static_cast<std::size_t>(size));
  // A frame can hold fewer colours than asked for: the strip of 63 pixels has at most 63 of the
  // 65,536 its row wants. The rest are made up, and this set keeps them different from the frame's
  // colours and from each other.
  std::unordered_set<uint32_t> seen(colours.begin(), colours.end());
  uint32_t state = 0x51ED270Bu;
  while (colours.size() < static_cast<std::size_t>(size)) {
    // A linear congruential step from a fixed seed, so the palette is the same in each run. The
    // shift drops the low 8 bits, the least random ones, and leaves a 24-bit colour; `size` must
    // therefore stay within 2^24, or the loop would run out of new colours and not end.
    state = state * 1664525u + 1013904223u;
    if (seen.insert(state >> 8).second) colours.push_back(state >> 8);
  }
  return colours;
}

std::vector<PaletteEntry> EntriesOf(const std::vector<uint32_t>& colours) {
  std::vector<PaletteEntry> entries;
  // Order and duplicates are kept, so entry i stands for colours[i].
  for (const uint32_t colour : colours) entries.push_back(EntryOf(colour));
  return entries;
}

}  // namespace kest::bench
