/*
 * Takes palette blocks from malloc and returns them through free, which ignores null.
 */
#include "binding/palette_storage.h"

#include <cstdlib>

namespace kest {

void* AllocatePaletteStorage(std::size_t bytes) { return std::malloc(bytes); }

void ReleasePaletteStorage(void* block) { std::free(block); }

}  // namespace kest
