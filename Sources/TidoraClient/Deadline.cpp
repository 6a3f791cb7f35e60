#include "TidoraClient/Deadline.h"

#include <limits>

namespace tidora::client {

namespace {

// About 30 years: beyond it the clock may overflow, and nobody waits that long anyway.
constexpr std::int64_t farAway = 1'000'000'000;

}  // namespace

Deadline Deadline::after(std::int64_t seconds, Clock::time_point now) {
    Deadline deadline;
    if (seconds <= farAway)
        deadline.m_at = now + std::chrono::seconds(std::max<std::int64_t>(seconds, 0));
    return deadline;
}

std::int64_t Deadline::secondsLeft(Clock::time_point now) const {
    if (!m_at) return std::numeric_limits<std::int64_t>::max();
    if (now >= *m_at) return 0;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*m_at - now).count();
    return (left + 999'999'999) / 1'000'000'000;
}

}  // namespace tidora::client
