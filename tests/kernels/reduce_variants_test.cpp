// Every ReduceNearest and ReduceCarry variant compiled in, held to the scalar
// reference byte for byte: the whole buffer, bytes 3 included, plus guard
// bytes on both sides, in a buffer that ends at an inaccessible page so any
// access past the last pixel faults. Variants the CPU cannot run are skipped
// by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "imageio/whole_image.h"
#include "kest/color.h"
#include "pixel/dispatch.h"
#include "pixel/kernel_set.h"
#include "pixel/reduce_reference.h"
#include "tests/kernels/cpu_requirement.h"
#include "tests/kernels/guarded_buffer.h"
#include "tests/support/kernel_set_names.h"

namespace kest {
namespace {

using Palette = std::vector<PaletteEntry>;
using Bytes = std::vector<uint8_t>;
using Random = std::mt19937;

enum class Mode { kNearest, kCarry };
constexpr Mode kModes[] = {Mode::kNearest, Mode::kCarry};
constexpr uint8_t kGuard = 0xA5;

const char* NameOf(Mode mode) { return mode == Mode::kCarry ? "carry" : "nearest"; }

void Run(const KernelSet& set, Mode mode, const Palette& palette, uint8_t* pixels, int32_t count) {
  const PaletteView view{palette.data(), static_cast<int32_t>(palette.size())};
  const PixelImage image{reinterpret_cast<Pixel*>(pixels), count, 1};
  (mode == Mode::kCarry ? ReduceCarryWith : ReduceNearestWith)(set, view, image);
}

// The one check of this file. `lead` guard bytes before the pixels put them
// at any address offset; `trail` guard bytes after them end at the page.
::testing::AssertionResult SameAsReference(const KernelSet& set, Mode mode, const Palette& palette,
                                           const Bytes& pixels, std::size_t lead, std::size_t trail) {
  const int32_t count = static_cast<int32_t>(pixels.size() / 4);
  Bytes expected(lead + pixels.size() + trail, kGuard);
  std::copy(pixels.begin(), pixels.end(), expected.begin() + static_cast<std::ptrdiff_t>(lead));
  Run(*AllKernelSets().begin, mode, palette, expected.data() + lead, count);

  testing::GuardedBuffer buffer(expected.size(), 0);
  if (buffer.data() == nullptr) return ::testing::AssertionFailure() << "no memory for the buffer";
  std::memset(buffer.data(), kGuard, expected.size());
  std::memcpy(buffer.data() + lead, pixels.data(), pixels.size());
  Run(set, mode, palette, buffer.data() + lead, count);

  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (buffer.data()[i] != expected[i]) {
      const bool in_pixels = i >= lead && i < lead + pixels.size();
      return ::testing::AssertionFailure()
             << set.name << " " << NameOf(mode) << " with " << palette.size() << " entries, " << count
             << " pixels: byte " << i << (in_pixels ? " (pixel " : " (guard")
             << (in_pixels ? (i - lead) / 4 : 0) << ") is " << int{buffer.data()[i]}
             << ", the reference gives " << int{expected[i]};
    }
  }
  return ::testing::AssertionSuccess();
}

uint8_t RandomByte(Random& random) { return static_cast<uint8_t>(random() & 0xFF); }
uint8_t Pick(Random& random, std::initializer_list<uint8_t> values) {
  return values.begin()[random() % values.size()];
}

// Palettes that stress the search: ties everywhere, duplicates, extremes.
struct PaletteKind {
  const char* name;
  PaletteEntry (*entry)(int32_t j, int32_t size, Random& random);
};
const PaletteKind kPaletteKinds[] = {
    {"random",
     [](int32_t, int32_t, Random& r) {
       return PaletteEntry{RandomByte(r), RandomByte(r), RandomByte(r)};
     }},
    {"one colour repeated",
     [](int32_t, int32_t, Random&) {
       return PaletteEntry{77, 140, 201};
     }},
    {"few colours repeated",
     [](int32_t j, int32_t, Random&) {
       const uint8_t v = static_cast<uint8_t>((j * 7 % 5) * 60);
       return PaletteEntry{v, static_cast<uint8_t>(255 - v), v};
     }},
    {"grey ramp",
     [](int32_t j, int32_t size, Random&) {
       const uint8_t v = static_cast<uint8_t>(size == 1 ? 128 : j * 255 / (size - 1));
       return PaletteEntry{v, v, v};
     }},
    {"channel extremes",
     [](int32_t, int32_t, Random& r) {
       return PaletteEntry{Pick(r, {0, 1, 254, 255}), Pick(r, {0, 1, 254, 255}), Pick(r, {0, 1, 254, 255})};
     }},
    {"black and white by turns",  // on flat grey the carry mode alternates for ever
     [](int32_t j, int32_t, Random&) {
       const uint8_t v = j % 2 == 0 ? 0 : 255;
       return PaletteEntry{v, v, v};
     }},
    {"bright",  // nothing near black, where unused vector slots may sit
     [](int32_t, int32_t, Random& r) {
       return PaletteEntry{static_cast<uint8_t>(128 + RandomByte(r) / 2),
                           static_cast<uint8_t>(128 + RandomByte(r) / 2),
                           static_cast<uint8_t>(128 + RandomByte(r) / 2)};
     }},
    {"lattice",  // pixels at the midpoints see many entries at one distance
     [](int32_t, int32_t, Random& r) {
       return PaletteEntry{Pick(r, {0, 64, 128, 192}), Pick(r, {0, 64, 128, 192}),
                           Pick(r, {0, 64, 128, 192})};
     }},
};

Palette MakePalette(const PaletteKind& kind, int32_t size, Random& random) {
  Palette palette;
  for (int32_t j = 0; j < size; ++j) palette.push_back(kind.entry(j, size, random));
  return palette;
}

// Pixels; byte 3 is always random, so it shows if it is changed or counts.
struct PixelKind {
  const char* name;
  void (*fill)(const Palette& palette, Random& random, uint8_t* pixel);
};
const PixelKind kPixelKinds[] = {
    {"random",
     [](const Palette&, Random& r, uint8_t* p) {
       for (int i = 0; i < 3; ++i) p[i] = RandomByte(r);
     }},
    {"near entries",
     [](const Palette& palette, Random& r, uint8_t* p) {
       const PaletteEntry& e = palette[r() % palette.size()];
       const uint8_t channels[3] = {e.blue, e.green, e.red};
       for (int i = 0; i < 3; ++i)
         p[i] = static_cast<uint8_t>(std::clamp(channels[i] + int(r() % 7) - 3, 0, 255));
     }},
    {"lattice midpoints",
     [](const Palette&, Random& r, uint8_t* p) {
       for (int i = 0; i < 3; ++i) p[i] = Pick(r, {0, 32, 64, 96, 128, 160, 192, 224, 255});
     }},
    {"greys",
     [](const Palette&, Random& r, uint8_t* p) {
       const uint8_t v = RandomByte(r);
       for (int i = 0; i < 3; ++i) p[i] = v;
     }},
    {"dark",
     [](const Palette&, Random& r, uint8_t* p) {
       for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(RandomByte(r) / 8);
     }},
    {"flat grey",
     [](const Palette&, Random&, uint8_t* p) {
       for (int i = 0; i < 3; ++i) p[i] = 128;
     }},
    {"channel extremes",
     [](const Palette&, Random& r, uint8_t* p) {
       for (int i = 0; i < 3; ++i) p[i] = Pick(r, {0, 255});
     }},
};

Bytes MakePixels(const PixelKind& kind, const Palette& palette, int32_t count, Random& random) {
  Bytes pixels(static_cast<std::size_t>(count) * 4);
  for (int32_t k = 0; k < count; ++k) {
    uint8_t* p = &pixels[static_cast<std::size_t>(k) * 4];
    // Runs of one colour now and then, to exercise any reuse of a search.
    if (k > 0 && random() % 3 == 0) {
      std::memcpy(p, p - 4, 3);
    } else {
      kind.fill(palette, random, p);
    }
    p[3] = RandomByte(random);
  }
  return pixels;
}

constexpr int32_t kPaletteSizes[] = {1,  2,  3,  4,  5,  7,  8,  9,  15,  16,  17,  23,  24,  25,  31,
                                     32, 33, 47, 48, 49, 63, 64, 65, 255, 256, 257, 511, 512, 1000};

class ReduceVariant : public ::testing::TestWithParam<const KernelSet*> {
 protected:
  void SetUp() override { KEST_SKIP_UNLESS_CPU_RUNS(*GetParam()); }
  const KernelSet& set() const { return *GetParam(); }
};

// Every palette size and kind, every pixel count up to 70 (each tail of a
// 16-pixel step several times over), at every address offset.
TEST_P(ReduceVariant, SmallBuffersOfEveryLength) {
  Random random(1);
  for (const int32_t size : kPaletteSizes) {
    for (std::size_t kind = 0; kind < std::size(kPaletteKinds); ++kind) {
      const Palette palette = MakePalette(kPaletteKinds[kind], size, random);
      for (int32_t count = 1; count <= 70; ++count) {
        const PixelKind& pixels_kind = kPixelKinds[(count + kind) % std::size(kPixelKinds)];
        const Bytes pixels = MakePixels(pixels_kind, palette, count, random);
        for (const Mode mode : kModes) {
          ASSERT_TRUE(SameAsReference(set(), mode, palette, pixels, count % 4, count / 4 % 4))
              << kPaletteKinds[kind].name << " palette, " << pixels_kind.name << " pixels";
        }
      }
    }
  }
}

// Every palette kind with every pixel kind on buffers long enough for the
// carry to travel far, to cross from one run of side-by-side carry chains
// into the next (8192 pixels each), and for the grid to fill many cells.
TEST_P(ReduceVariant, EveryPaletteKindWithEveryPixelKind) {
  Random random(2);
  for (const int32_t size : {2, 3, 4, 5, 16, 17, 48, 49, 64, 256, 512, 1000}) {
    for (const PaletteKind& palette_kind : kPaletteKinds) {
      const Palette palette = MakePalette(palette_kind, size, random);
      for (const PixelKind& pixels_kind : kPixelKinds) {
        const Bytes pixels = MakePixels(pixels_kind, palette, size <= 256 ? 20011 : 4099, random);
        for (const Mode mode : kModes) {
          ASSERT_TRUE(SameAsReference(set(), mode, palette, pixels, 1, 3))
              << palette_kind.name << " palette, " << pixels_kind.name << " pixels";
        }
      }
    }
  }
}

// The largest palette the vector paths take and the first one they leave to
// the reference.
TEST_P(ReduceVariant, HugePalettes) {
  Random random(3);
  for (const int32_t size : {65535, 65536}) {
    const Palette palette = MakePalette(kPaletteKinds[0], size, random);
    const Bytes pixels = MakePixels(kPixelKinds[0], palette, 37, random);
    for (const Mode mode : kModes) ASSERT_TRUE(SameAsReference(set(), mode, palette, pixels, 2, 0));
  }
}

Palette LoadHexPalette(const std::string& path) {
  Palette palette;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty()) palette.push_back(EntryOf(std::stoul(line, nullptr, 16)));
  }
  return palette;
}

// The bundled photo with the bundled palettes: what scripts do with it.
TEST_P(ReduceVariant, BundledPhotoWithBundledPalettes) {
  imageio::BgraImage photo;
  std::string error;
  ASSERT_TRUE(imageio::LoadImageFile(std::string(KEST_ASSETS_DIR) + "/coffee-1080p.png", &photo, &error))
      << error;
  for (const char* size : {"2", "16", "64", "256"}) {
    const Palette palette = LoadHexPalette(std::string(KEST_ASSETS_DIR) + "/pal_" + size + ".hex");
    ASSERT_EQ(std::to_string(palette.size()), size);
    for (const Mode mode : kModes) ASSERT_TRUE(SameAsReference(set(), mode, palette, photo.pixels, 0, 0));
  }
}

// Every set but the reference itself, which comes first.
std::vector<const KernelSet*> FasterSets() {
  std::vector<const KernelSet*> sets;
  const KernelSets all = AllKernelSets();
  for (const KernelSet* set = all.begin + 1; set < all.end; ++set) sets.push_back(set);
  return sets;
}

// A build with no vector variants (not x86) has nothing to compare.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ReduceVariant);
INSTANTIATE_TEST_SUITE_P(, ReduceVariant, ::testing::ValuesIn(FasterSets()), testing::KernelSetTestName);

}  // namespace
}  // namespace kest
