/*
 * Judges one call of the module by working out beforehand what must happen and comparing that with
 * what did. RunAndCheck copies the regions, asks Predict for the outcome and makes the call
 * through lua_pcall; the results or the error value are then checked on the Lua stack, and memory
 * byte by byte. The copy taken before the call is the common starting point for the reference, the
 * kernel sets and the answer blocks, because the module rewrites the live regions. A mismatch goes
 * to Fail, which prints the call and aborts, so a check that returns has held.
 */
#include "fuzz/check_call.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/large_frame.h"
#include "pixel/answer_blocks.h"
#include "pixel/dispatch.h"
#include "pixel/emboss_reference.h"
#include "pixel/kernel_set.h"
#include "pixel/reduce_reference.h"
#include "tests/support/expected_messages.h"

extern "C" void kest_fail_palette_allocation(long nth);

namespace kest::fuzz {
namespace {

using testing::expected::kAllocationFailed;
using testing::expected::kArgumentWord;
constexpr const char* kAllocationMessage = kAllocationFailed;
constexpr const char* kEmptyPaletteMessage = testing::expected::kEmptyPalette;

// The attribute sits on its own declaration because GCC does not accept it on a definition. It
// makes the compiler check the third parameter as a printf format against the arguments from the
// fourth on.
[[noreturn]] void Fail(const CallPlan& plan, const BuiltCall& built, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
[[noreturn]] void Fail(const CallPlan& plan, const BuiltCall& built, const char* format, ...) {
  std::fprintf(stderr, "kest fuzz: ");
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fprintf(stderr,
               "\n  function %s, %d arguments, count %d, carry %d, palette length %d%s, layout %d,"
               " allocation fails %d\n",
               plan.function == Function::kReduceColor ? "ReduceColor" : "ColorEmboss", plan.argument_count,
               static_cast<int>(built.count), built.carry, built.palette_length,
               built.palette_raises ? " (raises)" : "", static_cast<int>(plan.layout), plan.fail_allocation);
  for (int r = 0; r < built.region_count; ++r) {
    std::fprintf(stderr, "  region %d: %s, %u bytes\n", r, built.regions[r].full ? "full" : "light",
                 built.regions[r].size);
  }
  // libFuzzer takes the abort for a crash and keeps the input that led to it.
  std::abort();
}

// Only a full userdata carries a size, so a light pointer is never too small here. The product is
// 64-bit because a large count times the pixel size passes 32 bits. Callers check for a positive
// count first: a negative one would turn into a huge unsigned need. With count 3 a block of 11
// bytes is too small and one of 12 is enough.
bool TooSmall(const BuiltCall& built, int buffer) {
  return built.pointer_is_full[buffer] &&
         built.full_size[buffer] < static_cast<uint64_t>(built.count) * sizeof(Pixel);
}

// Numbers are the same when equal or both NaN; anything else must be the
// very same Lua value.
bool SameValue(lua_State* L, int a, int b) {
  // NaN is unequal to itself under lua_rawequal too, hence the separate path for numbers.
  // lua_type, unlike lua_isnumber, keeps the string "5" apart from the number 5.
  if (lua_type(L, a) == LUA_TNUMBER && lua_type(L, b) == LUA_TNUMBER) {
    const lua_Number x = lua_tonumber(L, a);
    const lua_Number y = lua_tonumber(L, b);
    return x == y || (std::isnan(x) && std::isnan(y));
  }
  // The raw comparison runs no __eq metamethod, so it cannot raise through this C++ frame.
  return lua_rawequal(L, a, b) != 0;
}

std::string ErrorText(lua_State* L) {
  // lua_tolstring turns a number into a string in place, which would alter the error value that
  // the kIndexRaised check compares later; asking for the exact type first prevents that.
  if (lua_type(L, -1) != LUA_TSTRING) return "(not a string)";
  std::size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  return std::string(text, length);
}

// Expects the error value on top of the stack, above the holder and the values table, as lua_pcall
// leaves it.
void CheckError(lua_State* L, const CallPlan& plan, const BuiltCall& built, const Expectation& expected) {
  const std::string text = ErrorText(L);
  switch (expected.outcome) {
    case Outcome::kBadArgument: {
      // The closing space keeps "#1" from matching the start of "#10".
      const std::string prefix = "bad argument #" + std::to_string(expected.argument) + " ";
      if (text.compare(0, prefix.size(), prefix) != 0)
        Fail(plan, built, "expected %s..., got %s", prefix.c_str(), text.c_str());
      break;
    }
    case Outcome::kAllocationFailed:
      if (text != kAllocationMessage)
        Fail(plan, built, "expected the allocation message, got %s", text.c_str());
      break;
    case Outcome::kIndexRaised:
      // PushPalette stored the raised value in this slot of the values table. Once it is pushed,
      // the error value is at -2, and the raw comparison demands the same table, not one that
      // looks alike.
      lua_rawgeti(L, 2, kTokenSlot);
      if (!lua_rawequal(L, -1, -2))
        Fail(plan, built, "the value __index raised did not arrive: %s", text.c_str());
      lua_settop(L, -2);
      break;
    case Outcome::kTooSmall: {
      const std::string routine =
          plan.function == Function::kReduceColor ? "kest::ReduceColor : " : "kest::ColorEmboss : ";
      const std::string prefix = routine + kArgumentWord + std::to_string(expected.argument);
      // The spaces on both sides make the match a whole number: a need of 12 bytes is not found
      // inside 112.
      const std::string needed = " " + std::to_string(static_cast<uint64_t>(built.count) * 4) + " ";
      // Arguments 3 and 4 are buffers 0 and 1.
      const std::string actual = " " + std::to_string(built.full_size[expected.argument - 3]) + " ";
      // The actual size must come after the needed one. The second search starts on the closing
      // space of the first match, so a single space may serve both numbers: if " 12 " is found at
      // 40, it starts at 43. The npos test comes first, so that sum is never made from a failed
      // search.
      if (text.compare(0, prefix.size(), prefix) != 0 || text.find(needed) == std::string::npos ||
          text.find(actual, text.find(needed) + needed.size() - 1) == std::string::npos) {
        Fail(plan, built, "expected too small for argument %d, got %s", expected.argument, text.c_str());
      }
      break;
    }
    case Outcome::kEmptyPalette:
      if (text != kEmptyPaletteMessage)
        Fail(plan, built, "expected the empty palette message, got %s", text.c_str());
      break;
    // Reached when the call raised although Predict foresaw success.
    case Outcome::kSucceeds:
      Fail(plan, built, "expected success, got %s", text.c_str());
  }
}

// The region holding `pointer`, or -1.
int RegionOf(const BuiltCall& built, const uint8_t* pointer) {
  // Addresses are compared as integers because the order of pointers into different blocks is
  // unspecified in C++.
  const auto address = reinterpret_cast<uintptr_t>(pointer);
  for (int r = 0; r < built.region_count; ++r) {
    const auto base = reinterpret_cast<uintptr_t>(built.regions[r].base);
    // The end itself counts as inside: with no pixels a region may be just as long as the
    // pointer's offset, say 8 bytes with the pointer at 8.
    if (address >= base && address <= base + built.regions[r].size) return r;
  }
  return -1;
}

// The reference loops (`set` null) or a kernel set through the dispatch, run
// on copies of the regions laid out as the originals.
void RunOnCopies(const KernelSet* set, const CallPlan& plan, const BuiltCall& built,
                 std::vector<uint8_t> (&copies)[2]) {
  Pixel* translated[2] = {};
  for (int b = 0; b < 2; ++b) {
    const int r = RegionOf(built, built.pointers[b]);
    if (r < 0) continue;
    // The offset into the region is kept, so two buffers that overlap in one region overlap in the
    // same way in its copy.
    translated[b] = reinterpret_cast<Pixel*>(copies[r].data() + (built.pointers[b] - built.regions[r].base));
  }
  // A count of zero or less has no pixels, and the copies stay as they were.
  if (built.count <= 0) return;
  if (plan.function == Function::kReduceColor) {
    const PaletteView palette{built.palette, built.palette_length};
    // The count is already width times height, so the pixels go in as a single row.
    const PixelImage image{translated[0], built.count, 1};
    if (set == nullptr) {
      (built.carry ? ReduceCarry : ReduceNearest)(palette, image);
    } else {
      (built.carry ? ReduceCarryWith : ReduceNearestWith)(*set, palette, image);
    }
  } else if (set == nullptr) {
    EmbossTint(built.first, built.second, translated[0], translated[1], built.count);
  } else {
    EmbossTintWith(*set, built.first, built.second, translated[0], translated[1], built.count);
  }
}

// The first byte at which two copies of the regions differ: region * 2^32
// plus offset, or -1.
int64_t FirstDifference(const BuiltCall& built, const std::vector<uint8_t> (&a)[2],
                        const uint8_t* const (&b)[2]) {
  for (int r = 0; r < built.region_count; ++r) {
    for (uint32_t i = 0; i < built.regions[r].size; ++i) {
      // The shift binds tighter than the or: byte 5 of region 1 gives 4294967301. Region 0, byte 0
      // gives 0, which is a real difference, so callers test for >= 0.
      if (a[r][i] != b[r][i]) return int64_t{r} << 32 | i;
    }
  }
  return -1;
}

// The answer blocks on the same call with the plain fill and each set's
// fill, pruning, walk and pext lookups the CPU runs (the dispatch above takes them
// only for frames far larger than a fuzz input), with their whole region
// and with one so small that most cells are searched: the reference's
// bytes, or a decline for want of memory with none changed.
void CheckAnswerBlocks(const CallPlan& plan, const BuiltCall& built, const std::vector<uint8_t> (&before)[2],
                       const std::vector<uint8_t> (&expected)[2]) {
  const int r = RegionOf(built, built.pointers[0]);
  if (r < 0) return;
  const ptrdiff_t offset = built.pointers[0] - built.regions[r].base;
  // One way to run the answer blocks; a null member means that step is not supplied to them.
  struct Fill {
    const char* name;
    AnswerFill fill;
    AnswerNearestRun run;
    AnswerCarryRun carry;
    AnswerWinners winners;
    AnswerPack pack;
    AnswerPrune prune;
  };
  std::vector<Fill> fills{{"plain", FillAnswersPlain, nullptr, nullptr, nullptr, nullptr, nullptr}};
  for (const KernelSet* set = AllKernelSets().begin; set != AllKernelSets().end; ++set) {
    // A set above the CPU's level must be skipped before it is called, as its instructions could
    // stop the process.
    if (set->answer_fill == nullptr || set->needs > DetectCpuLevel()) continue;
    fills.push_back({set->name, set->answer_fill, nullptr, set->answer_carry_run, set->answer_winners,
                     set->answer_pack, set->answer_prune});
    // A further entry, not a replacement: the set is tried without its nearest run above and with
    // it here.
    if (set->answer_nearest_run != nullptr && DetectFastPext()) {
      fills.push_back({set->name, set->answer_fill, set->answer_nearest_run, set->answer_carry_run,
                       set->answer_winners, set->answer_pack, set->answer_prune});
    }
  }
  // The nearest mode both with byte blocks and with every cell packed (as
  // the dispatch runs it on noise); the carry mode packs every cell anyway.
  const std::vector<bool> byte_blocks_ways =
      built.carry ? std::vector<bool>{true} : std::vector<bool>{true, false};
  // Each entry runs four times in the nearest mode (two packings by two region sizes) and twice in
  // the carry mode.
  for (const Fill& fill : fills) {
    for (const bool byte_blocks : byte_blocks_ways) {
      for (const std::size_t region_bytes : {std::size_t{0}, std::size_t{600}}) {
        // Every run gets a fresh copy, so one run's output never becomes the next one's input.
        std::vector<uint8_t> copy = before[r];
        const PixelImage image{reinterpret_cast<Pixel*>(copy.data() + offset), built.count, 1};
        AnswerOptions options{};
        options.fill = fill.fill;
        options.winners = fill.winners;
        options.pack = fill.pack;
        options.nearest_run = fill.run;
        options.carry_run = fill.carry;
        options.region_bytes = region_bytes;
        options.prune = fill.prune;
        options.byte_blocks = byte_blocks;
        const bool taken =
            ReduceByAnswerBlocks({built.palette, built.palette_length}, image,
                                 built.carry ? AnswerMode::kCarry : AnswerMode::kNearest, options);
        // The whole region is compared, guard bytes included, so a write outside the pixels shows
        // up as well.
        if (copy != (taken ? expected[r] : before[r])) {
          Fail(plan, built, "the answer blocks with the %s fill and walk%s%s, region %zu, %s", fill.name,
               fill.run != nullptr ? " and pext" : "", byte_blocks ? "" : ", every cell packed", region_bytes,
               taken ? "differ from the reference" : "declined but changed the buffer");
        }
      }
    }
  }
}

// The results start at stack index 3, above the holder and the values table: a top of 5 means
// three results.
void CheckResults(lua_State* L, const CallPlan& plan, const BuiltCall& built) {
  const int base = 3;  // [holder, values, results...]
  const int results = lua_gettop(L) - base + 1;
  const bool reduce = plan.function == Function::kReduceColor;
  const int wanted = reduce ? 3 : 1;
  if (results != wanted) Fail(plan, built, "%d results, expected %d", results, wanted);
  // The arguments that come back are counted from the end of the list. ReduceColor called with 5
  // arguments must return arguments 3, 4 and 5, and with 6 it must return 4, 5 and 6; ColorEmboss
  // returns the fourth from the end.
  const int first_argument = reduce ? plan.argument_count - 3 : plan.argument_count - 4;
  for (int i = 0; i < wanted; ++i) {
    lua_rawgeti(L, 2, first_argument + i + 1);
    if (!SameValue(L, base + i, -1))
      Fail(plan, built, "result %d is not argument %d", i + 1, first_argument + i + 1);
    lua_settop(L, -2);
  }
}

// Compares the live regions with `before` first, so a stray write is reported as such, and only
// then compares pixel values with the reference. After a raising call no region counts as the
// image, so any changed byte fails.
void CheckMemory(const CallPlan& plan, const BuiltCall& built, bool succeeded,
                 const std::vector<uint8_t> (&before)[2]) {
  // Bytes 0..2 of the first `count` pixels of the buffer (the image) are
  // the only ones a successful call may change.
  const int image_region = succeeded && built.count > 0 ? RegionOf(built, built.pointers[0]) : -1;
  const uint8_t* image = built.pointers[0];
  for (int r = 0; r < built.region_count; ++r) {
    const Region& region = built.regions[r];
    for (uint32_t i = 0; i < region.size; ++i) {
      if (region.base[i] == before[r][i]) continue;
      const ptrdiff_t into_image = region.base + i - image;
      // With count 2 the offsets 0 to 2 and 4 to 6 may change, while 3 and 7, the fourth channels,
      // may not.
      const bool writable = r == image_region && into_image >= 0 &&
                            into_image < static_cast<ptrdiff_t>(built.count) * 4 && into_image % 4 != 3;
      if (!writable) {
        Fail(plan, built, "%s changed byte %u of region %d (%s)", succeeded ? "the call" : "a raising call",
             i, r, into_image >= 0 && into_image % 4 == 3 ? "a fourth channel" : "outside the pixels");
      }
    }
  }
  if (!succeeded) return;
  std::vector<uint8_t> expected[2] = {before[0], before[1]};
  RunOnCopies(nullptr, plan, built, expected);
  // The module worked in place, so the live regions are its output.
  const uint8_t* const module_result[2] = {built.regions[0].base, built.regions[1].base};
  if (const int64_t at = FirstDifference(built, expected, module_result); at >= 0) {
    // Undoes the packing of FirstDifference: the high half is the region, and the cast below keeps
    // the low 32 bits as the offset.
    const int r = static_cast<int>(at >> 32);
    const auto i = static_cast<uint32_t>(at);
    Fail(plan, built, "region %d byte %u is %u, the reference gives %u", r, i, module_result[r][i],
         expected[r][i]);
  }
  // Every kernel set this CPU runs, not only the one the module chose, on
  // the same input.
  for (const KernelSet* set = AllKernelSets().begin; set != AllKernelSets().end; ++set) {
    if (set->needs > DetectCpuLevel()) continue;
    std::vector<uint8_t> actual[2] = {before[0], before[1]};
    RunOnCopies(set, plan, built, actual);
    const uint8_t* const set_result[2] = {actual[0].data(), actual[1].data()};
    if (const int64_t at = FirstDifference(built, expected, set_result); at >= 0) {
      const int r = static_cast<int>(at >> 32);
      const auto i = static_cast<uint32_t>(at);
      Fail(plan, built, "%s: region %d byte %u is %u, the reference gives %u", set->name, r, i,
           set_result[r][i], expected[r][i]);
    }
  }
  if (plan.function == Function::kReduceColor && built.count > 0 && built.palette_length > 0) {
    CheckAnswerBlocks(plan, built, before, expected);
    // Zero asks for no large frame; LargeFrameShapeOf counts its kinds from 1.
    if (plan.large_frame != 0) {
      const int r = RegionOf(built, built.pointers[0]);
      // The pixels come from the copy, since the live region already holds the reduced ones.
      const auto* input =
          reinterpret_cast<const Pixel*>(before[r].data() + (built.pointers[0] - built.regions[r].base));
      if (const std::string failure = CheckLargeFrame(plan, built, input); !failure.empty()) {
        Fail(plan, built, "%s", failure.c_str());
      }
    }
  }
}

}  // namespace

// The order of the tests is the rule being checked: when several things are wrong, the first one
// listed decides the outcome.
Expectation Predict(const CallPlan& plan, const BuiltCall& built) {
  if (plan.function == Function::kReduceColor) {
    if (!built.palette_is_table) return {Outcome::kBadArgument, 2};
    // An empty palette is not expected to allocate. The allocation is expected before any entry is
    // read, so its failure wins over an __index that raises.
    if (built.palette_length > 0 && plan.fail_allocation) return {Outcome::kAllocationFailed, 0};
    if (built.palette_raises) return {Outcome::kIndexRaised, 0};
    if (built.pointers[0] == nullptr) return {Outcome::kBadArgument, 3};
    if (built.count > 0 && TooSmall(built, 0)) return {Outcome::kTooSmall, 3};
    // An empty palette is an error only when there are pixels to map.
    if (built.count > 0 && built.palette_length == 0) return {Outcome::kEmptyPalette, 0};
    return {};
  }
  if (built.pointers[0] == nullptr) return {Outcome::kBadArgument, 3};
  // Both pointers are tested before either size, so a fourth argument that is no pointer wins over
  // a third that is too small.
  if (built.pointers[1] == nullptr) return {Outcome::kBadArgument, 4};
  if (built.count > 0 && TooSmall(built, 0)) return {Outcome::kTooSmall, 3};
  if (built.count > 0 && TooSmall(built, 1)) return {Outcome::kTooSmall, 4};
  return {};
}

void RunAndCheck(lua_State* L, const CallPlan& plan, BuiltCall& built) {
  std::vector<uint8_t> before[2];
  for (int r = 0; r < built.region_count; ++r) {
    // Taken before the call, since nothing else keeps the original bytes.
    before[r].assign(built.regions[r].base, built.regions[r].base + built.regions[r].size);
  }
  const Expectation expected = Predict(plan, built);

  // Only non-raising API calls from here on: C++ objects live in this frame.
  lua_settop(L, 1);
  lua_rawgeti(L, 1, kCallValuesKey);  // [holder, values]
  // The function goes first and its arguments above it in order, as lua_pcall wants them.
  for (int slot = kFunctionSlot; slot <= plan.argument_count; ++slot) lua_rawgeti(L, 2, slot);
  // Armed just before the call and cleared right after it, so that the set-up and the checks run
  // without the forced failure.
  if (plan.fail_allocation) kest_fail_palette_allocation(1);
  // LUA_MULTRET keeps every result, which lets CheckResults notice a wrong number of them. Without
  // a message handler the error value arrives as it was raised.
  const int status = lua_pcall(L, plan.argument_count, LUA_MULTRET, 0);
  kest_fail_palette_allocation(0);

  if (status == 0) {
    if (expected.outcome != Outcome::kSucceeds) {
      Fail(plan, built, "the call succeeded; expected outcome %d for argument %d",
           static_cast<int>(expected.outcome), expected.argument);
    }
    CheckResults(L, plan, built);
  } else {
    CheckError(L, plan, built, expected);
  }
  // Runs after a raising call too, which must have left every byte alone.
  CheckMemory(plan, built, status == 0, before);
  lua_settop(L, 1);
}

}  // namespace kest::fuzz
