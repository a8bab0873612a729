// Every emboss variant this CPU can run against the scalar reference, byte
// for byte, the bytes around the buffers included; variants the CPU lacks
// are skipped by name. Also the proof that the vector loops' division by 255
// is exact for every sum the blend can produce.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "pixel/emboss_reference.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "imageio/derived_frames.h"
#include "imageio/whole_image.h"
#include "pixel/divide_by_255.h"
#include "pixel/kernel_set.h"
#include "tests/kernels/cpu_requirement.h"

namespace kest {

// Failure lines name the set rather than print its address (found by
// argument-dependent lookup, so outside the unnamed namespace).
void PrintTo(const KernelSet* set, std::ostream* out) { *out << set->name; }

namespace {

TEST(DivideBy255, ExactForEveryBlendSum) {
  for (uint32_t v = 0; v <= kLargestBlendSum; ++v) {
    ASSERT_LE(v + kDivideBy255Addend, 0xFFFFu) << "sum " << v << " leaves 16 bits";
    ASSERT_EQ(((v + kDivideBy255Addend) * kDivideBy255Multiplier) >> 16, v / 255) << "sum " << v;
  }
}

constexpr uint8_t kGuardByte = 0xA5;
constexpr std::size_t kGuard = 64;

// `bytes` bytes that start `offset` bytes past a guard of kGuardByte, with
// another guard after them.
class GuardedBuffer {
 public:
  GuardedBuffer(const std::vector<uint8_t>& bytes, std::size_t offset)
      : offset_(kGuard + offset), storage_(kGuard + offset + bytes.size() + kGuard, kGuardByte) {
    std::memcpy(storage_.data() + offset_, bytes.data(), bytes.size());
  }
  // Pixel has alignment 1, so any offset is a valid pixel address.
  Pixel* data() { return reinterpret_cast<Pixel*>(storage_.data() + offset_); }
  const std::vector<uint8_t>& storage() const { return storage_; }

 private:
  std::size_t offset_;
  std::vector<uint8_t> storage_;
};

struct EmbossInput {
  ColorNumber first;
  ColorNumber second;
  std::vector<uint8_t> image;  // 4 bytes a pixel
  std::vector<uint8_t> map;    // as large as image; unused when the map is the image
};

// Where the buffers lie: byte offsets from an aligned start (odd ones give
// odd addresses, as a light userdata may have), or the image as its own map.
struct Placement {
  std::size_t image_offset;
  std::size_t map_offset;
  bool map_is_image;
};

std::string Describe(const Placement& p) {
  if (p.map_is_image) return "map is the image at offset " + std::to_string(p.image_offset);
  return "image at offset " + std::to_string(p.image_offset) + ", map at " + std::to_string(p.map_offset);
}

// The one check: `set` and the reference on copies of `input`, then every
// byte of the image buffers with their guards, and the map left as it was.
void ExpectSameAsReference(const KernelSet& set, const EmbossInput& input, const Placement& placement) {
  const auto count = static_cast<int32_t>(input.image.size() / 4);
  GuardedBuffer expected(input.image, placement.image_offset);
  GuardedBuffer actual(input.image, placement.image_offset);
  GuardedBuffer map(input.map, placement.map_offset);
  if (placement.map_is_image) {
    EmbossTint(input.first, input.second, expected.data(), expected.data(), count);
    set.emboss_tint(input.first, input.second, actual.data(), actual.data(), count);
  } else {
    EmbossTint(input.first, input.second, expected.data(), map.data(), count);
    set.emboss_tint(input.first, input.second, actual.data(), map.data(), count);
    ASSERT_EQ(map.storage(), GuardedBuffer(input.map, placement.map_offset).storage())
        << "the map or its guards changed";
  }
  const std::vector<uint8_t>& want = expected.storage();
  const std::vector<uint8_t>& got = actual.storage();
  if (got == want) return;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const long pixel_byte = static_cast<long>(i) - static_cast<long>(kGuard + placement.image_offset);
    ASSERT_EQ(got[i], want[i]) << "byte " << pixel_byte << " of " << count << " pixels ("
                               << (pixel_byte < 0 || pixel_byte >= 4L * count ? "a guard byte" : "pixel byte")
                               << "), " << Describe(placement);
  }
}

using MapPixel = uint32_t (*)(std::mt19937& random);  // a map pixel as 0xAARRGGBB

// Map pixels that steer the tint down each branch and to each extreme
// weight; the bits no branch reads are random, so a variant that read them
// would show.
struct MapCase {
  const char* name;
  MapPixel pixel;
};

const MapCase kMapCases[] = {
    {"Random", [](std::mt19937& r) { return static_cast<uint32_t>(r()); }},
    {"AllLeftAlone",
     [](std::mt19937& r) { return (static_cast<uint32_t>(r()) & 0xFF0000FFu) | 0x0000FF00u; }},
    {"AllOnes", [](std::mt19937&) { return 0xFFFFFFFFu; }},
    {"AllSecondColourFully", [](std::mt19937& r) { return static_cast<uint32_t>(r()) & 0xFF0000FFu; }},
    {"RedWeightOne",
     [](std::mt19937& r) { return (static_cast<uint32_t>(r()) & 0xFF00FFFFu) | 0x00010000u; }},
    {"RedWeight254",
     [](std::mt19937& r) { return (static_cast<uint32_t>(r()) & 0xFF00FFFFu) | 0x00FE0000u; }},
    {"GreenWeightOne",
     [](std::mt19937& r) { return (static_cast<uint32_t>(r()) & 0xFF0000FFu) | 0x0000FE00u; }},
    {"GreenWeight254",
     [](std::mt19937& r) { return (static_cast<uint32_t>(r()) & 0xFF0000FFu) | 0x00000100u; }},
    {"RedRulesOverGreen255",
     [](std::mt19937& r) { return 0x0000FF00u | static_cast<uint32_t>(1 + r() % 255) << 16; }},
    {"MixOfEdges",
     [](std::mt19937& r) {
       static constexpr uint32_t kEdges[] = {0x0000FF00u, 0x00FF0000u, 0x00010000u, 0x00FE0000u, 0x00000000u,
                                             0x0000FE00u, 0x00000100u, 0x0001FF00u, 0xFF00FFFFu};
       return kEdges[r() % (sizeof kEdges / sizeof kEdges[0])];
     }},
};

std::vector<uint8_t> Bytes(std::mt19937& random, std::size_t pixels, MapPixel pixel) {
  std::vector<uint8_t> bytes(4 * pixels);
  for (std::size_t k = 0; k < pixels; ++k) {
    const uint32_t value = pixel(random);
    for (int i = 0; i < 4; ++i) bytes[4 * k + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  return bytes;
}

EmbossInput RandomInput(std::mt19937& random, std::size_t pixels, MapPixel map_pixel) {
  // Colours with random high bits, which the tint must ignore.
  const auto first = static_cast<ColorNumber>(random());
  const auto second = static_cast<ColorNumber>(random());
  std::vector<uint8_t> image = Bytes(random, pixels, kMapCases[0].pixel);
  return {first, second, std::move(image), Bytes(random, pixels, map_pixel)};
}

const Placement kPlacements[] = {
    {0, 0, false}, {1, 3, false}, {2, 1, false}, {3, 0, false}, {0, 0, true}, {1, 1, true},
};

std::vector<const KernelSet*> VectorSets() {
  std::vector<const KernelSet*> sets;
  const KernelSets all = AllKernelSets();
  for (const KernelSet* set = all.begin + 1; set < all.end; ++set) sets.push_back(set);
  return sets;
}

class EmbossVariant : public ::testing::TestWithParam<const KernelSet*> {
 protected:
  void SetUp() override { KEST_SKIP_UNLESS_CPU_RUNS(set()); }
  const KernelSet& set() const { return *GetParam(); }
};

TEST_P(EmbossVariant, EveryMapCaseTailAndPlacement) {
  std::mt19937 random(20261222);
  for (const MapCase& map_case : kMapCases) {
    for (std::size_t pixels = 1; pixels <= 70; ++pixels) {
      const EmbossInput input = RandomInput(random, pixels, map_case.pixel);
      for (const Placement& placement : kPlacements) {
        SCOPED_TRACE(std::string(map_case.name) + ", " + std::to_string(pixels) + " pixels");
        ExpectSameAsReference(set(), input, placement);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST_P(EmbossVariant, NoPixelsForCountsOfZeroOrLess) {
  std::vector<uint8_t> image(64, kGuardByte);
  const std::vector<uint8_t> map(64, 0);
  for (const int32_t count : {0, -1, -5, -8, INT32_MIN}) {
    set().emboss_tint(0xFFFFFF, 0xFFFFFF, reinterpret_cast<Pixel*>(image.data()),
                      reinterpret_cast<const Pixel*>(map.data()), count);
    ASSERT_EQ(image, std::vector<uint8_t>(64, kGuardByte)) << "count " << count;
  }
}

TEST_P(EmbossVariant, LargeRandomBuffers) {
  std::mt19937 random(7);
  for (const std::size_t pixels : {1000u, 4099u, 65537u}) {
    for (const MapCase& map_case : {kMapCases[0], kMapCases[9]}) {
      SCOPED_TRACE(std::string(map_case.name) + ", " + std::to_string(pixels) + " pixels");
      ExpectSameAsReference(set(), RandomInput(random, pixels, map_case.pixel), {5, 2, false});
      if (HasFatalFailure()) return;
    }
  }
}

// Past 2^29 pixels a byte offset no longer fits 32 signed bits: a loop that
// computed 4 * k in int32_t would overflow (undefined behaviour, reported by
// UBSan) and address the wrong bytes. A buffer of 2 GiB plus a tail, its own
// map (which halves the memory), filled with a pattern of 251 pixels whose
// results the reference gives once; every pixel is then checked.
TEST_P(EmbossVariant, OffsetsBeyondTwoGibibytes) {
  constexpr int32_t kPeriod = 251;
  constexpr int32_t kCount = (int32_t{1} << 29) + 19;
  std::vector<Pixel> pattern(kPeriod);
  for (int32_t i = 0; i < kPeriod; ++i) {
    // Red 0 with green 255 every 5th pixel: the branch that leaves a pixel.
    const bool left_alone = i % 5 == 0;
    pattern[i] =
        Pixel{static_cast<uint8_t>(i * 7), left_alone ? uint8_t{255} : static_cast<uint8_t>(i * 13),
              left_alone || i % 3 == 0 ? uint8_t{0} : static_cast<uint8_t>(i * 29), static_cast<uint8_t>(i)};
  }
  std::vector<Pixel> expected = pattern;
  EmbossTint(0x3050FF, 0xFFD020, expected.data(), expected.data(), kPeriod);

  std::unique_ptr<Pixel[]> huge(new (std::nothrow) Pixel[kCount]);
  if (!huge) GTEST_SKIP() << "no 2 GiB block here";
  for (int32_t k = 0; k < kCount; k += kPeriod) {
    std::memcpy(&huge[k], pattern.data(), sizeof(Pixel) * std::min(kPeriod, kCount - k));
  }
  set().emboss_tint(0x3050FF, 0xFFD020, huge.get(), huge.get(), kCount);
  for (int32_t k = 0; k < kCount; k += kPeriod) {
    const int32_t n = std::min(kPeriod, kCount - k);
    ASSERT_EQ(std::memcmp(&huge[k], expected.data(), sizeof(Pixel) * n), 0) << "pixels from " << k;
  }
}

// Every pixel channel value with every target channel value and every
// weight, down both branches: all the arithmetic the tint can do.
TEST_P(EmbossVariant, EveryChannelTargetAndWeight) {
  constexpr int kHalf = 256 * 256;  // (channel, weight) pairs
  std::vector<uint8_t> image(4 * 2 * kHalf);
  std::vector<uint8_t> map(image.size(), 0);
  for (int k = 0; k < 2 * kHalf; ++k) {
    const auto channel = static_cast<uint8_t>(k % 256);
    const int weight = (k % kHalf) / 256;
    uint8_t* p = &image[4 * k];
    p[0] = channel;
    p[1] = static_cast<uint8_t>(255 - channel);
    p[2] = static_cast<uint8_t>(channel ^ 0x5A);
    p[3] = static_cast<uint8_t>(k);
    if (k < kHalf) {
      map[4 * k + 2] = static_cast<uint8_t>(weight);  // weight 0 falls to green, set to 255 below
      if (weight == 0) map[4 * k + 1] = 255;
    } else {
      map[4 * k + 1] = static_cast<uint8_t>(255 - weight);
    }
  }
  for (uint32_t t = 0; t < 256; ++t) {
    // Each channel of each colour runs through every value as t does.
    const ColorNumber first = (t ^ 0x33) << 16 | (255 - t) << 8 | t;
    const ColorNumber second = t << 16 | (t ^ 0xC3) << 8 | (255 - t);
    SCOPED_TRACE("target step " + std::to_string(t));
    ExpectSameAsReference(set(), {first, second, image, map}, {0, 0, false});
    if (HasFatalFailure()) return;
  }
}

TEST_P(EmbossVariant, BundledPhoto) {
  imageio::BgraImage frame;
  std::string error;
  ASSERT_TRUE(imageio::LoadImageFile(std::string(KEST_ASSETS_DIR) + "/coffee-1080p.png", &frame, &error))
      << error;
  const EmbossInput input{0x3050FF, 0xFFD020, frame.pixels, imageio::BrightnessMap(frame)};
  ExpectSameAsReference(set(), input, {1, 2, false});
  ExpectSameAsReference(set(), input, {0, 0, true});
}

// The vector loops read the map up to two bytes ahead of the pixel they are
// at; with the map starting right after an inaccessible page, a read before
// the map faults. The image at every byte offset within the widest step's
// 64 bytes, so every length of the pixels before the first aligned step
// comes up, and the image as its own map.
TEST_P(EmbossVariant, NothingReadBeforeEitherBuffer) {
#if defined(__unix__) || defined(__APPLE__)
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  constexpr std::size_t kMaxPixels = 40;
  void* mapped = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* base = static_cast<uint8_t*>(mapped);
  ASSERT_EQ(mprotect(base, page, PROT_NONE), 0);
  std::mt19937 random(20261223);
  for (std::size_t pixels = 1; pixels <= kMaxPixels; ++pixels) {
    for (std::size_t shift = 0; shift < 64; ++shift) {
      for (const bool same : {false, true}) {
        const EmbossInput input = RandomInput(random, pixels, kMapCases[9].pixel);
        uint8_t* start = base + page;  // right after the inaccessible page
        uint8_t* image = same ? start : base + 2 * page + shift;
        uint8_t* map = start;
        std::memcpy(map, input.map.data(), input.map.size());
        if (!same) std::memcpy(image, input.image.data(), input.image.size());
        std::vector<uint8_t> expected(same ? input.map : input.image);
        EmbossTint(input.first, input.second, reinterpret_cast<Pixel*>(expected.data()),
                   reinterpret_cast<const Pixel*>(same ? expected.data() : input.map.data()),
                   static_cast<int32_t>(pixels));
        set().emboss_tint(input.first, input.second, reinterpret_cast<Pixel*>(image),
                          reinterpret_cast<const Pixel*>(map), static_cast<int32_t>(pixels));
        ASSERT_EQ(std::vector<uint8_t>(image, image + 4 * pixels), expected)
            << pixels << " pixels, image at offset " << shift << (same ? ", map is the image" : "");
      }
    }
  }
  munmap(mapped, 3 * page);
#else
  GTEST_SKIP() << "no page protection here";
#endif
}

std::string SetName(const ::testing::TestParamInfo<const KernelSet*>& info) {
  std::string name = info.param->name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// A build without vector sets (not x86) instantiates nothing here.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EmbossVariant);
INSTANTIATE_TEST_SUITE_P(Sets, EmbossVariant, ::testing::ValuesIn(VectorSets()), SetName);

}  // namespace
}  // namespace kest
