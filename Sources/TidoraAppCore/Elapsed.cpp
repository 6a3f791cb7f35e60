#include "TidoraAppCore/Elapsed.h"

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace tidora::app {

std::string elapsed(double seconds) {
    std::int64_t whole = 0;
    // The clock of a day, not of an age: anything past the 64-bit range shows its edge.
    if (seconds >= 9.2e18) {
        whole = std::numeric_limits<std::int64_t>::max();
    } else if (seconds >= 1) {
        whole = static_cast<std::int64_t>(std::trunc(seconds));
    }
    char text[48];
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64, whole / 60, whole % 60);
    return text;
}

std::string elapsed(Date from, Date to) { return elapsed(to.secondsSince(from)); }

}  // namespace tidora::app
