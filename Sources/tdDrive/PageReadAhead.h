#pragma once
// One folder listing read ahead: a job asks the service for each page as soon as the one before
// has come, the way a client reading a listing end to end does, and each page that comes is
// decoded on a job of its own, so that asking, decoding and taking pages in (by the host) go on
// side by side. At most `lookahead` pages are ahead of the ones taken; the asking stops there and
// goes on when one is taken. A page the read-ahead is not on (another offset, a listing started
// again) needs a new read-ahead.
//
// Thread-safe; no job of it blocks a worker. Each take() that returns true is answered exactly
// once: at once on the caller's thread when the page is decoded, else on one of the workers when it
// is; with the page, the failure of its request or of its decoding, or, once stop() was called, the
// failure of a cancelled request.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "BMCloud/Cancellation.h"
#include "BMCloud/CloudAPI.h"
#include "FileProvider/Item.h"
#include "tdDrive/DriveWorkers.h"

namespace tidora::drive {

class PageReadAhead : public std::enable_shared_from_this<PageReadAhead> {
public:
    struct Page {
        std::vector<FileProvider::ItemPointer> items;
        std::optional<std::int64_t> nextOffset;
    };
    // One page's request; throws what the request throws.
    using Fetch =
        std::function<CloudAPI::RawPage(std::int64_t offset, const Cancellation& cancellation)>;
    // A fetched page's items; throws when the answer cannot be read.
    using Decode = std::function<Page(const CloudAPI::RawPage& page)>;
    // A page, or the failure of its request or decoding (then `page` is empty).
    using Answer = std::function<void(Page page, std::exception_ptr failure)>;

    static constexpr std::size_t lookahead = 2;

    // Starts reading at `offset`; `cancellation` cuts the requests short (stop() does not).
    static std::shared_ptr<PageReadAhead> start(std::int64_t offset, Fetch fetch, Decode decode,
                                                std::shared_ptr<DriveWorkers> workers,
                                                Cancellation cancellation);

    // Hands over the page at `offset` once it is decoded; false when this read-ahead will not bring
    // it (pages it brought before that offset are dropped then too).
    bool take(std::int64_t offset, Answer answer);
    // No more requests; a take still waiting is answered with a cancelled request's failure.
    void stop();

    // The failure a cancelled request answers with.
    static std::exception_ptr cancelledFailure();

    // Private to start(): use start().
    struct Token {};
    PageReadAhead(Token, std::int64_t offset, Fetch fetch, Decode decode,
                  std::shared_ptr<DriveWorkers> workers, Cancellation cancellation);

private:
    // A page that has come: being decoded until `decoded`.
    struct Arrived {
        bool decoded = false;
        Page page;
        std::exception_ptr failure;
    };

    void run();
    void decodeArrived(std::int64_t offset, const CloudAPI::RawPage& raw);
    // Whether the asking job must be started again (then resume() once the lock is let go: a
    // stopped pool runs the job at once on the calling thread).
    bool resumeLocked();
    void resume();
    // Answers the waiting take with the page at `offset`, when it waits for that one; else keeps it.
    Answer takeWaitingLocked(std::int64_t offset);

    const Fetch m_fetch;
    const Decode m_decode;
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
    std::int64_t m_waitingOffset = 0;
};

}  // namespace tidora::drive
