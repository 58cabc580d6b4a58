#pragma once

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "Plintor/Types.h"

namespace Kavro {

// The growth rule shared by String and Buffer, in bytes and in 64 bits so that huge requests
// fail with std::length_error instead of wrapping. Returns the new capacity in elements.
//   grown = 2x below 256 bytes, else 1.5x; at least 8 more elements; at least the request;
//   then rounded up to 64 B, 4 KiB, 64 KiB or 2 MiB by size class.
inline u64 GrowCapacityBytes(u64 old_capacity, u64 request, u64 element_size) {
    const u64 old_bytes = old_capacity * element_size;
    u64 grown = old_bytes < 256 ? 2 * old_bytes : old_bytes + old_bytes / 2;
    grown = std::max(grown, old_bytes + 8 * element_size);
    grown = std::max(grown, request * element_size);
    u64 unit = 64;
    if (grown >= 0x200000) {
        unit = 0x200000;
    } else if (grown >= 0x10000) {
        unit = 0x10000;
    } else if (grown >= 0x1000) {
        unit = 0x1000;
    }
    return (grown + unit - 1) / unit * unit;
}

// Largest element count a String or Buffer may hold (sizes are 32-bit; strings keep one more byte).
constexpr u64 kMaxContainerCount = std::numeric_limits<u32>::max() - 1;

inline u32 GrowCapacity(u64 old_capacity, u64 request, u64 element_size) {
    if (request > kMaxContainerCount || element_size == 0 ||
        request > std::numeric_limits<u64>::max() / 4 / element_size) {
        throw std::length_error("container size beyond 32 bits");
    }
    const u64 capacity = GrowCapacityBytes(old_capacity, request, element_size) / element_size;
    return static_cast<u32>(std::min<u64>(capacity, kMaxContainerCount));
}

// An exact capacity request, checked against the 32-bit limit.
inline u32 CheckedCapacity(u64 request) {
    if (request > kMaxContainerCount) {
        throw std::length_error("container size beyond 32 bits");
    }
    return static_cast<u32>(request);
}

}  // namespace Kavro
