#pragma once
// Whole percentages as the screens print them.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tidora::app {

// fraction × 100 rounded to the nearest whole number, halves away from zero; 0 for a fraction
// that is not finite, and clamped to what 64 bits hold.
inline std::int64_t wholePercent(double fraction) {
    const double value = std::round(fraction * 100);
    if (!std::isfinite(value)) return 0;
    constexpr double limit = 9.2e18;
    return static_cast<std::int64_t>(std::clamp(value, -limit, limit));
}

}  // namespace tidora::app
