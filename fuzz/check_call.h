// Runs one built call through lua_pcall and holds it to the documented
// contract: the outcome the arguments call for, a raising call that changed
// no byte, bytes outside the rewritten channels unchanged, and pixels equal
// to what the scalar reference makes of a copy of the same memory.
#pragma once

#include <lua.hpp>

#include "fuzz/call_plan.h"
#include "fuzz/lua_call.h"

namespace kest::fuzz {

enum class Outcome {
  kSucceeds,
  kBadArgument,       // luaL_typerror for `argument`
  kAllocationFailed,  // the palette allocation message
  kIndexRaised,       // the value the palette's __index raised
  kTooSmall,          // the full userdata at `argument` is too small
  kEmptyPalette,
};

struct Expectation {
  Outcome outcome = Outcome::kSucceeds;
  int argument = 0;
};

// The outcome the README's order of checks gives for this call.
Expectation Predict(const CallPlan& plan, const BuiltCall& built);

// Expects [holder] alone on the stack; leaves it so. Aborts with a report
// on the first broken rule.
void RunAndCheck(lua_State* L, const CallPlan& plan, BuiltCall& built);

}  // namespace kest::fuzz
