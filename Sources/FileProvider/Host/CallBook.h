#pragma once
// The host's record of the extension calls still waiting for their completion handler or
// observer. Every handler the host gives an extension is wrapped by a call of this book:
//   - only the first completion counts; a second one is logged as a fault and dropped;
//   - a call that shows no progress for `patience` (120 s, counted from its last progress) is
//     given up: its progress is cancelled, its `onGiveUp` runs, and its completion, should it
//     still come, is dropped like a second one.
// Progress is the call's progress object moving, or, for observers, any observer call (`touch`).
//
// Thread-safe. Time is the host's TimerClock, so tests move it by hand.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "BMPlatform/Logger.h"
#include "BMPlatform/RepeatingTimer.h"
#include "FileProvider/Progress.h"

namespace tidora::FileProvider {

class CallBook;

class Call {
public:
    // True for the first completion; false (and a fault logged) for any later one and for one
    // that comes after the call was given up.
    bool complete();
    // Counts as progress: the 120 s start again.
    void touch();
    void setProgress(ProgressPointer progress);

private:
    friend class CallBook;
    CallBook* m_book = nullptr;
    std::uint64_t m_number = 0;
    std::string m_description;
};

class CallBook {
public:
    using Duration = std::chrono::steady_clock::duration;
    using TimePoint = TimerClock::TimePoint;

    CallBook(const TimerClock& clock, const Logger& logger,
             Duration patience = std::chrono::seconds(120));
    // Detaches from the progress objects of the calls still open (an extension may keep them).
    ~CallBook();
    CallBook(const CallBook&) = delete;
    CallBook& operator=(const CallBook&) = delete;

    // A new call. `onGiveUp` runs (outside the book's lock) when the call is given up; it must not
    // throw.
    std::shared_ptr<Call> open(std::string description, std::function<void()> onGiveUp);

    // Gives up the calls whose time is over now; returns when the next one would be.
    std::optional<TimePoint> expire();

private:
    friend class Call;
    struct Entry {
        std::string description;
        ProgressPointer progress;
        TimePoint deadline;
        std::function<void()> onGiveUp;
    };

    bool complete(std::uint64_t number, const std::string& description);
    void touch(std::uint64_t number);
    void setProgress(std::uint64_t number, ProgressPointer progress);

    const TimerClock& m_clock;
    const Logger& m_logger;
    const Duration m_patience;
    mutable std::mutex m_mutex;
    std::uint64_t m_next = 1;
    std::map<std::uint64_t, Entry> m_open;
};

}  // namespace tidora::FileProvider
