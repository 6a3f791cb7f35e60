#pragma once
// Adding byte counts for the totals that plans, operations and progress records derive. A sum that
// would leave the 64-bit range stops at its edge instead of wrapping round to the other sign.

#include <cstdint>
#include <limits>

namespace tidora {

inline std::int64_t addBytes(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

}  // namespace tidora
