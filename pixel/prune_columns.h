// The pruning rule of candidate lists (pixel/answer_pruning.h) over a list
// of palette entries laid out in columns: the one form in which both the
// answer blocks' box lists and the candidate grid's cells are pruned, in
// vectors by each kernel set (pixel/generic/answer_prune.h).
#pragma once

#include <cstdint>

namespace kest {

// The rule over a list of `count` entries, 1 to kPruneColumnsMax, given by their channels
// in columns, each readable 16 bytes past `count`: sets bit i of `kept`
// ((count + 31) / 32 words) for each entry i the rule keeps for the box of
// `side` colours a side from (red, green, blue). A set's vectors take 8 or
// 16 entries a step where the plain rule takes one; the plain model is
// declared here (pixel/answer_models.cpp).
constexpr uint32_t kPruneColumnsMax = 65536;
struct PruneColumns {
  const uint8_t* red;
  const uint8_t* green;
  const uint8_t* blue;
};
struct PruneBox {
  int red;
  int green;
  int blue;
  int side;
};
using AnswerPrune = void (*)(const PruneColumns& columns, uint32_t count, const PruneBox& box,
                             uint32_t* kept);
void PruneColumnsPlain(const PruneColumns& columns, uint32_t count, const PruneBox& box, uint32_t* kept);

}  // namespace kest
