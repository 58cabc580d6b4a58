#pragma once

#include <cstddef>
#include <cstdint>

namespace Kavro {

// Hash for packed 64-bit keys (two vertex indices, grid cells). The identity hash of the
// standard library keeps only the low index in the bucket bits, which piles every edge into the
// buckets of the first vertices; this mixes all bits in.
struct KeyHash {
    std::size_t operator()(std::uint64_t key) const noexcept {
        key ^= key >> 30;
        key *= 0xBF58476D1CE4E5B9ull;
        key ^= key >> 27;
        key *= 0x94D049BB133111EBull;
        key ^= key >> 31;
        return std::size_t(key);
    }
};

}  // namespace Kavro
