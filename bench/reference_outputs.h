// What the plain reference loop makes of each kind row's frame, kept as a
// digest of the bytes, so that every row's output through Lua is checked
// against it once a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/kind_rows.h"

namespace kest::bench {

// A 64-bit digest of `size` bytes (equal bytes, equal digests; a changed
// byte changes it but for a chance of 2^-64).
uint64_t DigestOf(const uint8_t* bytes, std::size_t size);

// Works out the reference's digest for each of `rows` ahead of the timing,
// on `threads` threads at once, the slowest rows first.
void PrepareReferences(const std::vector<const KindRow*>& rows, unsigned threads);

// The reference's digest for a row: prepared, or worked out now.
uint64_t ReferenceDigest(const KindRow& row);

}  // namespace kest::bench
