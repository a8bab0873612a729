/*
 * Turns the fuzzer's bytes into a CallPlan without touching Lua. DecodeCall picks the function
 * from a head byte, then fills values, palette, buffers, regions and pixel pattern in that order,
 * passing one ByteReader through the helpers. The order of reads is the input format: each helper
 * starts where the last one stopped, so inserting or moving a read changes what stored inputs
 * decode to. Helpers mostly split a byte's range into bands, whose widths set how often each case
 * comes up.
 */
#include "fuzz/call_plan.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <limits>

namespace kest::fuzz {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Numbers at the edges of what the module converts: NaN, the infinities,
// the ends of the 64-bit and 32-bit ranges, huge and tiny magnitudes, and
// fractions that truncate toward zero.
constexpr double kSpecialNumbers[] = {
    std::numeric_limits<double>::quiet_NaN(),
    kInfinity,
    -kInfinity,
    9223372036854775808.0,   // 2^63
    -9223372036854775808.0,  // -2^63
    9223372036854774784.0,   // the largest double below 2^63
    -9223372036854777856.0,  // the next double below -2^63
    4294967296.0,            // 2^32
    4294967297.0,
    2147483648.0,
    -2147483649.0,
    9007199254740993.0,  // 2^53 + 1 rounds to 2^53
    1e300,
    -1e300,
    1e-300,
    -0.0,
    0.5,
    -0.5,
    1.5,
    -1.5,
    255.9,
    16777215.5,
    65536.0,
};

// Integers that make interesting widths, heights, modes and colours, among
// them factors whose product wraps modulo 2^32.
constexpr int64_t kSpecialIntegers[] = {
    0,          1,          2,          3,           4,           5,          7,
    8,          9,          15,         16,          17,          31,         33,
    -1,         -2,         -3,         257,         255,         256,        65535,
    65536,      65537,      2147483647, -2147483647, -2147483648, 2147483648, 4294967295,
    4294967296, 4294967297, 0xFFFFFF,   0x1000000,   0x808080,    -0x808081,  0x7FFFFFFFFFFFFFFF,
};

const char* const kTexts[] = {"", "x", "12abc", "1e", "0x", " ", "nan", "inf", "--1", "1 2"};

// The index comes from a single byte, so entries past the first 256 of a table could not be
// reached.
template <class T, std::size_t N>
const T& Pick(ByteReader& reader, const T (&table)[N]) {
  return table[reader.Below(N)];
}

void SetText(Value& value, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Text that does not fit is cut to 39 characters plus the terminator.
void SetText(Value& value, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(value.text, sizeof value.text, format, arguments);
  va_end(arguments);
  value.kind = ValueKind::kString;
}

// A string that Lua reads as a number: decimal, hexadecimal, with spaces
// around it, or in exponent form.
void NumericString(ByteReader& reader, Value& value, int64_t integer) {
  switch (reader.Below(4)) {
    case 0:
      SetText(value, "%lld", static_cast<long long>(integer));
      break;
    case 1:
      // The mask keeps the low 32 bits, so -1 becomes 0xffffffff.
      SetText(value, "0x%llx", static_cast<unsigned long long>(integer) & 0xFFFFFFFFull);
      break;
    case 2:
      SetText(value, " %lld ", static_cast<long long>(integer));
      break;
    default:
      // The quarter gives small integers a fraction (3 becomes 3.25); at the top of the 64-bit
      // range it rounds away and the text takes exponent form.
      SetText(value, "%.17g", static_cast<double>(integer) + 0.25);
      break;
  }
}

// Any value that is not a buffer; `integer_source` makes the integers most
// likely for the argument at hand.
void DecodeValue(ByteReader& reader, Value& value, int64_t (*integer_source)(ByteReader&)) {
  // The bands favour integers (120 of 256 byte values), then other numbers and numeric strings (30
  // each). A used-up input reads 0 here and so yields an integer.
  const uint8_t kind = reader.Byte();
  value = Value{};
  if (kind < 120) {
    value.kind = ValueKind::kInteger;
    value.integer = integer_source(reader);
  } else if (kind < 150) {
    value.kind = ValueKind::kNumber;
    value.number = reader.Below(2) == 0 ? Pick(reader, kSpecialNumbers)
                                        : static_cast<double>(integer_source(reader)) + 0.5;
  } else if (kind < 180) {
    NumericString(reader, value, integer_source(reader));
  } else if (kind < 195) {
    SetText(value, "%s", Pick(reader, kTexts));
  } else if (kind < 205) {
    value.kind = ValueKind::kNil;
  } else if (kind < 215) {
    value.kind = ValueKind::kBoolean;
    value.integer = reader.Below(2);
  } else if (kind < 225) {
    value.kind = ValueKind::kTable;
  } else if (kind < 235) {
    value.kind = ValueKind::kFunction;
  } else if (kind < 245) {
    value.kind = ValueKind::kSmallUserdata;
  } else {
    value.kind = ValueKind::kNullLight;
  }
}

// Half the byte values give 0 to 23 (100 gives 4), small enough for frames that are cheap to
// check; the rest pick an edge case.
int64_t SpecialOrSmall(ByteReader& reader) {
  const uint8_t choice = reader.Byte();
  return choice < 128 ? static_cast<int64_t>(choice % 24) : Pick(reader, kSpecialIntegers);
}

// Mostly 0 and 1, the values that pick a mode.
int64_t Mode(ByteReader& reader) {
  // A used-up input reads 0 and so gets mode 1, which ReduceColor takes as its carry mode.
  const uint8_t choice = reader.Byte();
  if (choice < 96) return 1;
  if (choice < 160) return 0;
  return SpecialOrSmall(reader);
}

// Mostly plain 24-bit colours; the upper bands add edge integers and full 64-bit values, whose
// high bits lie outside a colour.
int64_t Colour(ByteReader& reader) {
  const uint8_t choice = reader.Byte();
  if (choice < 160) return reader.Word() & 0xFFFFFF;
  if (choice < 224) return Pick(reader, kSpecialIntegers);
  return static_cast<int64_t>(static_cast<uint64_t>(reader.Word()) << 32 | reader.Word());
}

void DecodePalette(ByteReader& reader, PaletteShape& palette) {
  const uint8_t shape = reader.Byte();
  palette.is_table = shape < 224;
  if (!palette.is_table) {
    DecodeValue(reader, palette.other, Colour);
    return;
  }
  // Shapes below 128 give short palettes of 0 to 8 entries. From 128 to 223 the remainder by 81
  // covers 0 to 80: 161 gives 80 and 162 gives 0.
  palette.length = static_cast<int>(shape < 128 ? shape % 9 : shape % (kMaxPalette + 1));
  for (int i = 0; i < palette.length; ++i) {
    palette.hole[i] = reader.Below(8) == 0;
    // A hole's entry is decoded too, so the hole flag alone does not shift the bytes that follow.
    DecodeValue(reader, palette.entries[i], Colour);
  }
  palette.index = static_cast<IndexKind>(reader.Below(7));
  // Only these kinds answer a missing key with a value, so only they read bytes for the holes.
  if (palette.index == IndexKind::kFunction || palette.index == IndexKind::kCollectFunction ||
      palette.index == IndexKind::kTable || palette.index == IndexKind::kReenter) {
    for (int i = 0; i < palette.length; ++i) {
      if (palette.hole[i]) DecodeValue(reader, palette.index_values[i], Colour);
    }
  }
}

void DecodeBuffer(ByteReader& reader, BufferSpec& buffer, int region) {
  const uint8_t choice = reader.Byte();
  buffer.present = choice >= 16;
  if (!buffer.present) {
    DecodeValue(reader, buffer.other, SpecialOrSmall);
    // The module accepts a full userdata of any size as a buffer, so a small one here would be a
    // buffer the plan does not describe. Null light userdata keeps this the case without a buffer.
    if (buffer.other.kind == ValueKind::kSmallUserdata) buffer.other.kind = ValueKind::kNullLight;
    return;
  }
  buffer.region = region;
  buffer.as_full = (choice & 1) != 0;
  // A full userdata can only be passed by its start. For a light one, bits 1 to 3 give the offset:
  // choice 26 is even, and 13 % 8 makes it 5.
  buffer.offset = buffer.as_full ? 0 : (choice >> 1) % 8;
}

void DecodeRegion(ByteReader& reader, RegionSpec& region) {
  // Bit 0 picks the memory and bits 1 and 2 the size mode, so 5 means a full userdata of size
  // kOneShort.
  const uint8_t choice = reader.Byte();
  region.full = (choice & 1) != 0;
  region.size = static_cast<SizeMode>((choice >> 1) % 4);
  region.extra = reader.Byte();
}

}  // namespace

uint32_t ByteReader::Word() {
  uint32_t word = 0;
  // The first byte read ends up highest: 01 02 03 04 gives 0x01020304.
  for (int i = 0; i < 4; ++i) word = word << 8 | Byte();
  return word;
}

int PalettePosition(Function function) { return function == Function::kReduceColor ? 1 : -1; }

// Positions count from 0, one less than the Lua argument numbers: ColorEmboss has its image at 2
// and its map at 3.
int BufferPosition(Function function, int buffer) {
  if (function == Function::kReduceColor) return buffer == 0 ? 2 : -1;
  return 2 + buffer;
}

int RegionCount(const CallPlan& plan) {
  // The kSame and kOverlap layouts keep both buffers in region 0.
  return plan.function == Function::kColorEmboss && plan.layout == Layout::kSeparate ? 2 : 1;
}

void DecodeCall(ByteReader& reader, CallPlan& plan) {
  plan = CallPlan{};
  const uint8_t head = reader.Byte();
  plan.function = (head & 1) != 0 ? Function::kColorEmboss : Function::kReduceColor;
  const int natural = plan.function == Function::kReduceColor ? 5 : 6;
  plan.argument_count = head < 160 ? natural : static_cast<int>(head % (kMaxArguments + 1));
  // Needs bits 1 to 3 all set, one head in 8. Head 14 is a ReduceColor call with five arguments
  // whose allocation is to fail.
  plan.fail_allocation = (head & 0x0E) == 0x0E;

  // Decodes all eight positions, even those beyond argument_count or described by the palette and
  // buffers, so the argument count does not affect where later fields start.
  for (int position = 0; position < kMaxArguments; ++position) {
    int64_t (*source)(ByteReader&) = position < 2 ? Colour : SpecialOrSmall;
    if (position == 0 && plan.function == Function::kReduceColor) source = Mode;
    DecodeValue(reader, plan.values[position], source);
  }
  if (plan.function == Function::kReduceColor) {
    DecodePalette(reader, plan.palette);
    DecodeBuffer(reader, plan.buffers[0], 0);
  } else {
    plan.layout = static_cast<Layout>(reader.Below(3));
    DecodeBuffer(reader, plan.buffers[0], 0);
    DecodeBuffer(reader, plan.buffers[1], plan.layout == Layout::kSeparate ? 1 : 0);
    // The second buffer's bytes are read first and then overwritten, so its non-buffer value is
    // replaced along with its region and offset.
    if (plan.layout == Layout::kSame) plan.buffers[1] = plan.buffers[0];
  }
  for (RegionSpec& region : plan.regions) DecodeRegion(reader, region);

  plan.pattern_length = static_cast<int>(reader.Below(kPatternBytes + 1));
  for (int i = 0; i < plan.pattern_length; ++i) plan.pattern[i] = reader.Byte();
  // Setting the low bit keeps the seed from being 0, even for a used-up input.
  plan.fill_seed = reader.Word() | 1;
  // Last, so that shorter inputs decode as before; one byte value in 8 asks
  // for a large frame, which takes far longer to check than a small call.
  const uint8_t large = reader.Byte();
  // Bytes 224 to 255 map to kinds 1 to 32; a used-up input reads 0 and asks for no large frame.
  if (plan.function == Function::kReduceColor && large >= 256 - kLargeFrameKinds) {
    plan.large_frame = static_cast<uint8_t>(large - (256 - kLargeFrameKinds) + 1);
  }
}

}  // namespace kest::fuzz
