#pragma once
// A point in time some seconds from now that may lie beyond the clock's range: approval waits take
// any 64-bit number of seconds, and a deadline too far away is never reached.

#include <chrono>
#include <cstdint>
#include <optional>

namespace tidora::client {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    // `seconds` from now; 0 or less is already reached.
    static Deadline after(std::int64_t seconds, Clock::time_point now = Clock::now());

    bool reached(Clock::time_point now = Clock::now()) const { return m_at && now >= *m_at; }
    // Whole seconds left, rounded up; 0 once reached. Large for a deadline beyond the clock.
    std::int64_t secondsLeft(Clock::time_point now = Clock::now()) const;

private:
    // Absent: beyond the clock's range.
    std::optional<Clock::time_point> m_at;
};

}  // namespace tidora::client
