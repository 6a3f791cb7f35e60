#pragma once
// One folder listing read ahead: a job asks the service for each page as soon as the one before
// has come, the way a client reading a listing end to end does, while the pages already come are
// decoded and taken in on other threads. At most `lookahead` pages wait to be taken; the job stops
// there and goes on when one is taken. A page the read-ahead is not on (another offset, a listing
// started again) needs a new read-ahead.
//
// Thread-safe; its job never blocks a worker. Each take() that returns true is answered exactly
// once: at once on the caller's thread when the page has come, else on one of the workers when it
// comes; with the page's answer, the failure of its request, or, once stop() was called, the
// failure of a cancelled request.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "BMCloud/CloudAPI.h"
#include "BMCloud/Cancellation.h"
#include "tdDrive/DriveWorkers.h"

namespace tidora::drive {

class PageReadAhead : public std::enable_shared_from_this<PageReadAhead> {
public:
    // One page's request; throws what the request throws.
    using Fetch = std::function<CloudAPI::RawPage(std::int64_t offset, const Cancellation& cancellation)>;
    // A page's answer, or the failure of its request (then `page` is empty).
    using Answer = std::function<void(CloudAPI::RawPage page, std::exception_ptr failure)>;

    static constexpr std::size_t lookahead = 2;

    // Starts reading at `offset`; `cancellation` cuts the requests short (stop() does not).
    static std::shared_ptr<PageReadAhead> start(std::int64_t offset, Fetch fetch, std::shared_ptr<DriveWorkers> workers,
                                                Cancellation cancellation);

    // Hands over the page at `offset` when it has come, or once it comes; false when this
    // read-ahead will not bring it (pages it brought before that offset are dropped then too).
    bool take(std::int64_t offset, Answer answer);
    // No more requests; a take still waiting is answered with a cancelled request's failure.
    void stop();

    // Private to start(): use start().
    struct Token {};
    PageReadAhead(Token, std::int64_t offset, Fetch fetch, std::shared_ptr<DriveWorkers> workers,
                  Cancellation cancellation);

private:
    struct Arrived {
        CloudAPI::RawPage page;
        std::exception_ptr failure;
    };

    void run();
    void resumeLocked();

    const Fetch m_fetch;
    const std::shared_ptr<DriveWorkers> m_workers;
    const Cancellation m_cancellation;
    std::mutex m_mutex;
    // The offset asked for next, or being asked for.
    std::int64_t m_next;
    bool m_running = false;
    // The last page has come (or a request failed): nothing more is asked for.
    bool m_finished = false;
    bool m_stopped = false;
    std::map<std::int64_t, Arrived> m_arrived;
    Answer m_waiting;
};

}  // namespace tidora::drive
