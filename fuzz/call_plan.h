// One call of a module function as the fuzzer's bytes describe it, decoded
// before any Lua runs. Everything here is trivially destructible: parts of
// it are filled in by code that runs under lua_cpcall, where a Lua error
// would skip destructors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kest::fuzz {

// Reads the fuzzer's bytes front to back; past the end every byte is 0, so
// any input decodes to some call.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool AtEnd() const { return position_ >= size_; }
  uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  uint32_t Below(uint32_t bound) { return bound == 0 ? 0 : Byte() % bound; }
  uint32_t Word();

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

enum class Function : uint8_t { kReduceColor, kColorEmboss };

// A Lua value that is not a pixel buffer.
enum class ValueKind : uint8_t {
  kNil,
  kInteger,  // lua_pushinteger(integer)
  kNumber,   // lua_pushnumber(number)
  kString,   // text, numeric or not
  kBoolean,
  kTable,
  kFunction,
  kSmallUserdata,  // a 4-byte full userdata that is no buffer of the call
  kNullLight,      // a light userdata holding null
};

struct Value {
  ValueKind kind = ValueKind::kNil;
  int64_t integer = 0;
  double number = 0;
  char text[40] = {};
};

// How the palette table answers for keys it does not hold.
enum class IndexKind : uint8_t {
  kNone,
  kFunction,         // __index = function(t, k) return values[k] end
  kCollectFunction,  // the same after a full collection
  kTable,            // __index = values
  kRaiseTable,       // __index raises a table, which must arrive as it is
  kRaiseString,
  kReenter,  // calls ReduceColor on a buffer of its own, then answers like kFunction
};

inline constexpr int kMaxPalette = 80;

struct PaletteShape {
  bool is_table = true;
  Value other;  // the argument when it is not a table
  int length = 0;
  Value entries[kMaxPalette];
  bool hole[kMaxPalette] = {};
  IndexKind index = IndexKind::kNone;
  Value index_values[kMaxPalette];
};

// Where the buffer arguments point. At most two blocks ("regions") per call.
enum class Layout : uint8_t {
  kSeparate,  // image and map in regions 0 and 1 (ReduceColor: region 0 only)
  kSame,      // ColorEmboss: the map is the very value passed as the image
  kOverlap,   // ColorEmboss: both in region 0 at different offsets
};

// A pointer into a region; passed as the region's full userdata itself when
// `as_full` and the region is one, else as a light userdata.
struct BufferSpec {
  bool present = true;  // false: `other` is passed instead
  Value other;
  int region = 0;
  uint32_t offset = 0;
  bool as_full = true;
};

enum class SizeMode : uint8_t { kExact, kLarger, kOneShort, kTiny };

struct RegionSpec {
  bool full = true;  // a full userdata the module can measure; else host memory
  SizeMode size = SizeMode::kExact;
  uint32_t extra = 0;  // guard bytes for kLarger, size source for kTiny
};

inline constexpr int kMaxArguments = 8;
inline constexpr int kMaxPixels = 300;  // pixel counts above this get only full userdata too small
inline constexpr int kPatternBytes = 64;
inline constexpr int kLargeFrameKinds = 32;

struct CallPlan {
  Function function = Function::kReduceColor;
  int argument_count = 0;
  // Arguments by position (0-based). The positions that a function reads
  // as palette or buffers are described by `palette` and `buffers`; the
  // others by `values`.
  Value values[kMaxArguments];
  PaletteShape palette;
  BufferSpec buffers[2];  // ReduceColor: [0] the buffer; ColorEmboss: image, map
  Layout layout = Layout::kSeparate;
  RegionSpec regions[2];
  bool fail_allocation = false;
  uint8_t pattern[kPatternBytes] = {};  // initial pixel bytes, repeated
  int pattern_length = 0;
  uint32_t fill_seed = 0;  // when there is no pattern
  // ReduceColor only: 0, or which large frame (fuzz/large_frame.h) is also
  // made from the call's pixels and checked, 1 to kLargeFrameKinds.
  uint8_t large_frame = 0;
};

static_assert(std::is_trivially_destructible_v<CallPlan>, "a Lua error may skip its destructor");

// The argument position of the palette or a buffer, or -1.
int PalettePosition(Function function);
int BufferPosition(Function function, int buffer);  // buffer 0 or 1
int RegionCount(const CallPlan& plan);

// Fills `plan` from the reader.
void DecodeCall(ByteReader& reader, CallPlan& plan);

}  // namespace kest::fuzz
