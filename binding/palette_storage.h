// The C heap block behind a palette. A translation unit of its own, so that a
// test build of the module can link a version that fails on demand.
#pragma once

#include <cstddef>

namespace kest {

void* AllocatePaletteStorage(std::size_t bytes);
void ReleasePaletteStorage(void* block);

}  // namespace kest
