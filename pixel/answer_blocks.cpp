// The answer blocks (see answer_blocks.h): the box tree (pruned by the rule
// of answer_pruning.h), the cells' blocks, the pixel loops of both modes and
// the choice of frames they take. The vector code comes from the caller;
// answer_models.cpp has its plain models.
#include "pixel/answer_blocks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pixel/answer_pruning.h"
#include "pixel/kernel_limits.h"
#include "pixel/scratch.h"

namespace kest {
namespace {

// Cells are 8 x 8 x 8 colours, 32 a side, keyed red << 10 | green << 5 |
// blue by the top 5 bits of each channel; a colour's place in its cell's
// block is red << 6 | green << 3 | blue by the low 3 bits.
constexpr int32_t kCells = 32 * 32 * 32;
constexpr int32_t kCellColours = kAnswerCellColours;

// A cell slot holds the offset of the cell's block (in answers), or one of:
constexpr uint32_t kUnbuilt = 0xFFFFFFFFu;
constexpr uint32_t kNoBlock = kAnswerCellPending;  // searched pixel by pixel
static_assert(kUnbuilt > kNoBlock, "every slot from kAnswerCellPending on is a cell without its block");

// Boxes of 128, 64, 32 and 16 colours a side; each list is pruned from its
// parent's, the first level's from the whole palette.
constexpr int kLevels = 4;
constexpr int kLevelShift[kLevels] = {7, 6, 5, 4};
constexpr int32_t kLevelBase[kLevels] = {0, 8, 8 + 64, 8 + 64 + 512};
constexpr int32_t kBoxSlots = 8 + 64 + 512 + 4096;
// A box whose parent lists at most this many entries uses its parent's list:
// pruning it again would save the cells little.
constexpr uint32_t kShortList = 12;

constexpr uint32_t kWhole = 0xFFFFFFFFu;  // a list that is the whole palette

struct BoxSlot {
  uint32_t first;   // in the pool, or kWhole
  uint32_t length;  // 0: not built yet
};

inline uint32_t ColorOf(const PaletteEntry& e) {
  return static_cast<uint32_t>(e.blue) | static_cast<uint32_t>(e.green) << 8 |
         static_cast<uint32_t>(e.red) << 16;
}

inline uint32_t LoadPixel(const Pixel* pixel) {
  uint32_t value;
  std::memcpy(&value, pixel, sizeof value);
  return value;
}

inline void StorePixel(Pixel* pixel, uint32_t value) { std::memcpy(pixel, &value, sizeof value); }

struct State {
  PaletteView palette;
  AnswerFill fill;
  AnswerNearestRun nearest_run;
  AnswerCarryRun carry_run;
  AnswerMapSmall map_small;
  const uint32_t* colors;  // each entry's colour, up to 65536 entries
  uint32_t* cells;         // kCells slots
  BoxSlot* boxes;          // kBoxSlots
  uint32_t* pool;
  uint32_t pool_used;
  uint32_t pool_capacity;
  // One cell's candidates.
  uint8_t* red;
  uint8_t* green;
  uint8_t* blue;
  uint32_t* index;
  uint32_t candidate_capacity;
  void* answers;
  uint32_t blocks_used;
  uint32_t max_blocks;
  // A channel value v (-255..510, at [v + 255]) clamped to 0..255 and split:
  // the cell key's bits in the high half, the block position's in the low.
  uint32_t split_red[766];
  uint32_t split_green[766];
  uint32_t split_blue[766];
  uint16_t positions[kCellColours];
};

void FillSplitTables(State& s) {
  for (int v = -255; v <= 510; ++v) {
    const uint32_t c = static_cast<uint32_t>(std::min(std::max(v, 0), 255));
    s.split_red[v + 255] = (c >> 3) << 26 | (c & 7) << 6;
    s.split_green[v + 255] = (c >> 3) << 21 | (c & 7) << 3;
    s.split_blue[v + 255] = (c >> 3) << 16 | (c & 7);
  }
}

// The list of the box at `level` that holds colour (red, green, blue).
EntryList BoxList(State& s, int level, int red, int green, int blue) {
  const int shift = kLevelShift[level];
  const int side = 256 >> shift;
  BoxSlot& slot =
      s.boxes[kLevelBase[level] + ((red >> shift) * side + (green >> shift)) * side + (blue >> shift)];
  if (slot.length == 0) {
    const EntryList parent = level == 0 ? EntryList{nullptr, static_cast<uint32_t>(s.palette.count)}
                                        : BoxList(s, level - 1, red, green, blue);
    const BoxSlot parent_slot{
        parent.indices == nullptr ? kWhole : static_cast<uint32_t>(parent.indices - s.pool), parent.length};
    slot = parent_slot;
    if (parent.length > kShortList) {
      uint32_t* out = s.pool + s.pool_used;
      const uint32_t room = s.pool_capacity - s.pool_used;
      uint32_t length = 0;
      const bool fits = Prune(s.palette.entries, parent, red >> shift << shift, green >> shift << shift,
                              blue >> shift << shift, 1 << shift, [&](uint32_t j) {
                                if (length == room) return false;
                                out[length++] = j;
                                return true;
                              });
      // Beyond the pool the box keeps its parent's list, which is right too.
      if (fits) {
        slot = BoxSlot{s.pool_used, length};
        s.pool_used += length;
      }
    }
  }
  return EntryList{slot.first == kWhole ? nullptr : s.pool + slot.first, slot.length};
}

// What a block holds for a colour: the entry's index up to 65536 entries,
// its colour beyond.
template <typename Answer>
inline Answer AnswerFor(const State& s, uint32_t j) {
  if (sizeof(Answer) == 4) return static_cast<Answer>(ColorOf(s.palette.entries[j]));
  return static_cast<Answer>(j);
}
template <typename Answer>
inline uint32_t ColourOf(const State& s, Answer answer) {
  if (sizeof(Answer) == 4) return answer;
  return s.colors[answer];
}

// Fills the block of cell `key` and returns its offset, or kNoBlock when the
// cell gets none.
template <typename Answer>
uint32_t BuildCell(State& s, uint32_t key) {
  const int red = static_cast<int>(key >> 10) << 3;
  const int green = static_cast<int>(key >> 5 & 31) << 3;
  const int blue = static_cast<int>(key & 31) << 3;
  uint32_t length = 0;
  const bool fits =
      s.blocks_used < s.max_blocks && Prune(s.palette.entries, BoxList(s, kLevels - 1, red, green, blue), red,
                                            green, blue, 8, [&](uint32_t j) {
                                              if (length == s.candidate_capacity) return false;
                                              const PaletteEntry& e = s.palette.entries[j];
                                              s.red[length] = e.red;
                                              s.green[length] = e.green;
                                              s.blue[length] = e.blue;
                                              s.index[length++] = j;
                                              return true;
                                            });
  if (!fits) return s.cells[key] = kNoBlock;
  const uint32_t offset = s.blocks_used++ * kCellColours;
  Answer* block = static_cast<Answer*>(s.answers) + offset;
  if (length == 1) {
    const Answer only = AnswerFor<Answer>(s, s.index[0]);
    for (int32_t p = 0; p < kCellColours; ++p) block[p] = only;
  } else {
    s.fill(AnswerCell{s.red, s.green, s.blue, static_cast<int32_t>(length), red, green, blue}, s.positions);
    // Locals: the block's stores could otherwise be taken to change them.
    const uint16_t* positions = s.positions;
    const uint32_t* index = s.index;
    if (sizeof(Answer) == 1 && length <= static_cast<uint32_t>(kSmallCell)) {
      uint8_t table[kSmallCell];
      for (uint32_t i = 0; i < length; ++i) table[i] = static_cast<uint8_t>(index[i]);
      s.map_small(positions, table, reinterpret_cast<uint8_t*>(block));
    } else if (sizeof(Answer) == 4) {
      const PaletteEntry* entries = s.palette.entries;
      for (int32_t p = 0; p < kCellColours; ++p)
        block[p] = static_cast<Answer>(ColorOf(entries[index[positions[p]]]));
    } else {
      for (int32_t p = 0; p < kCellColours; ++p) block[p] = static_cast<Answer>(index[positions[p]]);
    }
  }
  return s.cells[key] = offset;
}

// A colour of a cell without a block: searched over its 16-box's list.
__attribute__((noinline)) uint32_t SearchColour(State& s, uint32_t split) {
  const uint32_t key = split >> 16;
  const int red = static_cast<int>((key >> 10) << 3 | (split >> 6 & 7));
  const int green = static_cast<int>((key >> 5 & 31) << 3 | (split >> 3 & 7));
  const int blue = static_cast<int>((key & 31) << 3 | (split & 7));
  const EntryList list = BoxList(s, kLevels - 1, red, green, blue);
  const PaletteEntry* entries = s.palette.entries;
  uint32_t best = list.at(0);
  int best_distance = 1 << 30;
  for (uint32_t i = 0; i < list.length; ++i) {
    const uint32_t j = list.at(i);
    const int distance = std::abs(red - entries[j].red) + std::abs(green - entries[j].green) +
                         std::abs(blue - entries[j].blue);
    if (distance < best_distance) {
      best_distance = distance;
      best = j;
    }
  }
  return ColorOf(entries[best]);
}

template <typename Answer>
__attribute__((noinline)) uint32_t ColourOfNewCell(State& s, uint32_t split) {
  const uint32_t key = split >> 16;
  uint32_t at = s.cells[key];
  if (at == kUnbuilt) at = BuildCell<Answer>(s, key);
  if (at == kNoBlock) return SearchColour(s, split);
  return ColourOf(s, static_cast<const Answer*>(s.answers)[at + (split & 0xFFFF)]);
}

template <typename Answer>
void NearestLoop(State& s, Pixel* pixels, int32_t count) {
  // Locals: the stores to the pixels could otherwise be taken to change them.
  const uint32_t* red = s.split_red + 255;
  const uint32_t* green = s.split_green + 255;
  const uint32_t* blue = s.split_blue + 255;
  const uint32_t* cells = s.cells;
  const Answer* answers = static_cast<const Answer*>(s.answers);
  const uint32_t* colors = s.colors;
  const AnswerNearestRun run = s.nearest_run;
  const AnswerLookup lookup{cells, answers, colors, static_cast<int>(sizeof(Answer))};
  // The vector run goes as far as it can; the plain loop takes the next
  // vector's worth of pixels, filling the blocks they need, and hands back.
  constexpr int32_t kPlainStretch = 16;
  int32_t k = 0;
  while (k < count) {
    if (run != nullptr) {
      k += run(lookup, pixels + k, count - k);
      if (k == count) break;
    }
    const int32_t end = run != nullptr && count - k > kPlainStretch ? k + kPlainStretch : count;
    for (; k < end; ++k) {
      const uint32_t own = LoadPixel(pixels + k);
      const uint32_t split = red[own >> 16 & 0xFF] + green[own >> 8 & 0xFF] + blue[own & 0xFF];
      const uint32_t at = cells[split >> 16];
      uint32_t colour;
      if (__builtin_expect(at >= kNoBlock, 0)) {
        colour = ColourOfNewCell<Answer>(s, split);
      } else {
        const Answer answer = answers[at + (split & 0xFFFF)];
        colour = sizeof(Answer) == 4 ? answer : colors[answer];
      }
      StorePixel(pixels + k, colour | (own & 0xFF000000u));
    }
  }
}

struct Carry {
  int red;
  int green;
  int blue;
};

// One pixel of a chain, as the reference takes it: `own` with `carry` added,
// clamped, looked up; `carry` becomes what the pixel passes on. Returns the
// colour chosen (0xRRGGBB).
template <typename Answer>
inline uint32_t CarryStep(State& s, uint32_t own, Carry& carry) {
  const int r = static_cast<int>(own >> 16 & 0xFF);
  const int g = static_cast<int>(own >> 8 & 0xFF);
  const int b = static_cast<int>(own & 0xFF);
  const uint32_t split = s.split_red[r + carry.red + 255] + s.split_green[g + carry.green + 255] +
                         s.split_blue[b + carry.blue + 255];
  const uint32_t at = s.cells[split >> 16];
  uint32_t colour;
  if (__builtin_expect(at >= kNoBlock, 0)) {
    colour = ColourOfNewCell<Answer>(s, split);
  } else {
    const Answer answer = static_cast<const Answer*>(s.answers)[at + (split & 0xFFFF)];
    colour = sizeof(Answer) == 4 ? answer : s.colors[answer];
  }
  carry.red = r - static_cast<int>(colour >> 16 & 0xFF);
  carry.green = g - static_cast<int>(colour >> 8 & 0xFF);
  carry.blue = b - static_cast<int>(colour & 0xFF);
  return colour;
}

// The carry mode, its chains in lanes (AnswerCarryRun): windows of
// kAnswerLanes segments of up to kAnswerLaneSegment pixels, lane c walking segment
// c down from its top, the pixels and the colours chosen laid out step by
// step in `originals` and `colours` (kAnswerWindow of each); the steps the run
// leaves (a cell without its block) are taken here, lane by lane, and the
// run goes on after them. Only the first segment of a window starts from
// its true carry, the others from none; each is then mended, in order, from
// the carry its upper neighbour really passes on: walked again until a pixel
// comes out with the colour it already has, after which the carry it passes
// on is the same too (a pixel's own colour minus that colour), and so is
// everything after it. Then the window is written to the frame.
// Segments are not a multiple of 4 KiB apart: the lanes' loads and stores
// would fall in the same few sets of the L1 cache and evict each other.
// (Names of their own: kernel_limits.h has the other carry lanes' sizes.)
constexpr int32_t kAnswerWindow = kAnswerLanes * kAnswerLaneSegment;
constexpr int32_t kAnswerLaneSegmentMin = 64;

// One window: kAnswerLanes segments of `length` pixels, step t of lane c
// being pixel first - (c * length + t). The steps below are always inlined
// into CarryLanesLoop: as calls of their own they made the carry mode about
// a tenth slower.
struct LaneWindow {
  Pixel* first;
  int32_t length;
  Pixel* At(int c, int32_t t) const { return first - (static_cast<int64_t>(c) * length + t); }
};

// Row by row: the lanes' 16 streams are each read, or written, in order.
__attribute__((always_inline)) inline void LayOutWindow(const LaneWindow& window, uint32_t* originals) {
  for (int32_t t = 0; t < window.length; ++t) {
    for (int c = 0; c < kAnswerLanes; ++c) originals[t * kAnswerLanes + c] = LoadPixel(window.At(c, t));
  }
}

__attribute__((always_inline)) inline void WriteWindow(const LaneWindow& window, const uint32_t* originals,
                                                       const uint32_t* colours) {
  for (int32_t t = 0; t < window.length; ++t) {
    for (int c = 0; c < kAnswerLanes; ++c) {
      const int32_t i = t * kAnswerLanes + c;
      StorePixel(window.At(c, t), colours[i] | (originals[i] & 0xFF000000u));
    }
  }
}

inline Carry LaneCarry(const AnswerLanes& lanes, int c) {
  return Carry{lanes.carry_red[c], lanes.carry_green[c], lanes.carry_blue[c]};
}

inline void SetLaneCarry(AnswerLanes* lanes, int c, const Carry& carry) {
  lanes->carry_red[c] = carry.red;
  lanes->carry_green[c] = carry.green;
  lanes->carry_blue[c] = carry.blue;
}

// Every lane's chain over the window, lane 0 from `carry`, the others from
// none: the set's run as far as it goes, the steps it leaves lane by lane.
template <typename Answer>
__attribute__((always_inline)) inline void WalkWindow(State& s, const AnswerLookup& lookup,
                                                      AnswerLanes* lanes, int32_t length,
                                                      const Carry& carry) {
  for (int c = 0; c < kAnswerLanes; ++c) SetLaneCarry(lanes, c, c == 0 ? carry : Carry{0, 0, 0});
  for (int32_t t = 0; t < length;) {
    t = s.carry_run(lookup, lanes, t, length);
    if (t == length) break;
    for (int c = 0; c < kAnswerLanes; ++c) {
      Carry lane = LaneCarry(*lanes, c);
      const int32_t i = t * kAnswerLanes + c;
      lanes->colours[i] = CarryStep<Answer>(s, lanes->originals[i], lane);
      SetLaneCarry(lanes, c, lane);
    }
    ++t;
  }
}

// Lanes 1 and on mended in order from the carry the lane before really
// passes on; returns the carry the window passes on.
template <typename Answer>
__attribute__((always_inline)) inline Carry MendWindow(State& s, const AnswerLanes& lanes, int32_t length) {
  // Locals: the lanes' address has escaped, so their fields would be read
  // again after every call otherwise.
  const uint32_t* originals = lanes.originals;
  uint32_t* colours = lanes.colours;
  Carry out = LaneCarry(lanes, 0);
  for (int c = 1; c < kAnswerLanes; ++c) {
    Carry fixed = out;
    int32_t t = 0;
    for (; t < length; ++t) {
      const int32_t i = t * kAnswerLanes + c;
      const uint32_t colour = CarryStep<Answer>(s, originals[i], fixed);
      if (colours[i] == colour) break;
      colours[i] = colour;
    }
    // Walked to the end: the lane's carry out changes too.
    out = t == length ? fixed : LaneCarry(lanes, c);
  }
  return out;
}

template <typename Answer>
void CarryLanesLoop(State& s, uint32_t* originals, uint32_t* colours, Pixel* pixels, int32_t count) {
  const AnswerLookup lookup{s.cells, s.answers, s.colors, static_cast<int>(sizeof(Answer))};
  AnswerLanes lanes{originals, colours, {}, {}, {}};
  Carry carry{0, 0, 0};
  int32_t top = count;  // pixels top .. count - 1 are done
  while (top / kAnswerLanes >= kAnswerLaneSegmentMin) {
    const LaneWindow window{pixels + top - 1, std::min(kAnswerLaneSegment, top / kAnswerLanes)};
    LayOutWindow(window, originals);
    WalkWindow<Answer>(s, lookup, &lanes, window.length, carry);
    carry = MendWindow<Answer>(s, lanes, window.length);
    WriteWindow(window, originals, colours);
    top -= window.length * kAnswerLanes;
  }
  for (int32_t k = top - 1; k >= 0; --k) {
    const uint32_t own = LoadPixel(pixels + k);
    StorePixel(pixels + k, CarryStep<Answer>(s, own, carry) | (own & 0xFF000000u));
  }
}

// Whether the blocks pay on this frame: a sample of its pixels must fall in
// few enough cells (a noise-like frame needs almost every cell of the cube,
// each filled for a handful of pixels) and the frame must be big enough for
// the fills to be paid back.
constexpr int32_t kSampleSize = 4096;
constexpr int32_t kMinPixels = 1 << 16;
constexpr int32_t kMinPixelsHuge = 64;

bool FrameSuits(const Pixel* pixels, int32_t count) {
  if (count < kMinPixels) return false;
  uint32_t seen[kCells / 32] = {};
  int32_t distinct = 0;
  const int32_t stride = count / kSampleSize;
  for (int32_t i = 0; i < kSampleSize; ++i) {
    const uint32_t p = LoadPixel(pixels + static_cast<int64_t>(i) * stride);
    const uint32_t key = (p >> 9 & 0x7C00) | (p >> 6 & 0x3E0) | (p >> 3 & 0x1F);
    const uint32_t bit = uint32_t{1} << (key & 31);
    distinct += (seen[key >> 5] & bit) == 0;
    seen[key >> 5] |= bit;
  }
  return distinct * 2 <= kSampleSize;
}

template <typename Answer>
bool Run(PaletteView palette, PixelImage image, int32_t count, AnswerMode mode,
         const AnswerOptions& options) {
  const uint32_t n = static_cast<uint32_t>(palette.count);
  const uint32_t max_blocks = options.max_blocks != 0
                                  ? options.max_blocks
                                  : static_cast<uint32_t>(kMaxAnswerBytes / (kCellColours * sizeof(Answer)));
  const uint32_t max_list = options.max_list_entries != 0 ? options.max_list_entries : kMaxListEntries;
  const uint64_t list_bound = static_cast<uint64_t>(n) * kBoxSlots;
  const uint32_t pool_capacity = list_bound < max_list ? static_cast<uint32_t>(list_bound) : max_list;
  const uint32_t candidates = std::min<uint32_t>(n, kMaxCellCandidates);

  ScratchArray<uint32_t> cells(kCells);
  ScratchArray<BoxSlot> boxes(kBoxSlots);
  ScratchArray<uint32_t> pool(pool_capacity);
  ScratchArray<uint8_t> channels(3 * static_cast<std::size_t>(candidates));
  ScratchArray<uint32_t> index(candidates);
  // 4 bytes more than the blocks: a vector lookup reads 4 bytes at an answer.
  ScratchArray<Answer> answers(static_cast<std::size_t>(max_blocks) * kCellColours + 4 / sizeof(Answer));
  ScratchArray<uint32_t> colors(sizeof(Answer) == 4 ? 0 : n);
  // The carry mode's window in lanes: the pixels as read, the colours chosen.
  ScratchArray<uint32_t> saved(mode == AnswerMode::kCarry ? 2 * kAnswerWindow : 0);
  ScratchArray<State> state(1);
  if (!cells || !boxes || !pool || !channels || !index || !answers || (sizeof(Answer) != 4 && !colors) ||
      (mode == AnswerMode::kCarry && !saved) || !state) {
    return false;
  }
  State& s = *new (state.get()) State;
  s.palette = palette;
  s.fill = options.fill;
  s.nearest_run = options.nearest_run;
  s.carry_run = options.carry_run != nullptr ? options.carry_run : CarryLanesPlain;
  s.map_small = options.map_small != nullptr ? options.map_small : MapSmallAnswersPlain;
  s.colors = colors.get();
  s.cells = cells.get();
  s.boxes = boxes.get();
  s.pool = pool.get();
  s.pool_used = 0;
  s.pool_capacity = pool_capacity;
  s.red = channels.get();
  s.green = s.red + candidates;
  s.blue = s.green + candidates;
  s.index = index.get();
  s.candidate_capacity = candidates;
  s.answers = answers.get();
  s.blocks_used = 0;
  s.max_blocks = max_blocks;
  std::memset(s.cells, 0xFF, sizeof(uint32_t) * kCells);
  std::memset(s.boxes, 0, sizeof(BoxSlot) * kBoxSlots);
  if (colors) {
    for (uint32_t j = 0; j < n; ++j) colors.get()[j] = ColorOf(palette.entries[j]);
  }
  FillSplitTables(s);
  if (mode == AnswerMode::kCarry) {
    CarryLanesLoop<Answer>(s, saved.get(), saved.get() + kAnswerWindow, image.pixels, count);
  } else {
    NearestLoop<Answer>(s, image.pixels, count);
  }
  return true;
}

}  // namespace

bool ReduceByAnswerBlocks(PaletteView palette, PixelImage image, AnswerMode mode,
                          const AnswerOptions& options) noexcept {
  const int32_t count = PixelCount(image.width, image.height);
  if (count <= 0 || palette.count <= 0) return false;
  if (options.sample) {
    // Beyond 65535 entries the callers' own path is the plain loop, whose
    // cost per pixel is the palette's size: the blocks pay from a few pixels.
    if (palette.count <= kMaxVectorPalette ? !FrameSuits(image.pixels, count) : count < kMinPixelsHuge)
      return false;
  }
  if (palette.count <= 256) return Run<uint8_t>(palette, image, count, mode, options);
  if (palette.count <= 65536) return Run<uint16_t>(palette, image, count, mode, options);
  return Run<uint32_t>(palette, image, count, mode, options);
}

}  // namespace kest
