#pragma once
// The enumerator of one container: the pages of a folder (or of the root) from the service's
// listing, the working set from its change feed, the trash always empty; changes since an anchor
// from the change feed; the current anchor from the account's cursor. Pages and anchors are the
// decimal text of one Int64: a listing offset, or a change cursor.
//
// A folder's pages are read ahead (PageReadAhead): the page after the one asked for is asked of the
// service as soon as that one has come, so that a long listing's requests follow each other while
// the host takes its pages in.
//
// Thread-safe: every request returns at once after starting at most one job on the extension's
// workers (and, for a folder's page, at most one read-ahead job), and reports through its observer
// or handler exactly once from the workers. invalidate() cancels every job started and stops the
// read-ahead; they then report serverUnreachable (no anchor for the current-anchor request).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BMCloud/Cancellation.h"
#include "FileProvider/Enumerator.h"
#include "FileProvider/ItemIdentifier.h"
#include "tdDrive/DriveSession.h"
#include "tdDrive/DriveWorkers.h"
#include "tdDrive/PageReadAhead.h"

namespace tidora::drive {

class DriveEnumerator final : public FileProvider::Enumerator {
public:
    DriveEnumerator(FileProvider::ItemIdentifier container, std::shared_ptr<DriveSession> session,
                    std::shared_ptr<DriveWorkers> workers);
    ~DriveEnumerator() override;
    DriveEnumerator(const DriveEnumerator&) = delete;
    DriveEnumerator& operator=(const DriveEnumerator&) = delete;

    // Decimal text, a minus sign when negative, never a plus sign.
    static std::string encode(std::int64_t value);
    // The initial pages give 0; else a decimal Int64 with an optional sign; none otherwise.
    static std::optional<std::int64_t> decode(const std::string& data);

    void invalidate() override;
    void enumerateItems(FileProvider::EnumerationObserverPointer observer,
                        FileProvider::Page page) override;
    void enumerateChanges(FileProvider::ChangeObserverPointer observer,
                          FileProvider::SyncAnchor anchor) override;
    void currentSyncAnchor(FileProvider::SyncAnchorHandler handler) override;

private:
    // Starts `body` as a job given a cancellation that invalidate() sets.
    void track(std::function<void(const Cancellation&)> body);

    // The read-ahead of the folder's listing, shared with the jobs (which may outlive this).
    struct Listing {
        Listing(std::shared_ptr<DriveSession> session, std::shared_ptr<DriveWorkers> workers,
                std::optional<std::string> parent)
            : session(std::move(session)), workers(std::move(workers)), parent(std::move(parent)) {}
        // Hands the page at `offset` to `answer` (see PageReadAhead::take), starting a new
        // read-ahead there when the current one will not bring it.
        void take(std::int64_t offset, const PageReadAhead::Answer& answer);
        void stop();

        const std::shared_ptr<DriveSession> session;
        const std::shared_ptr<DriveWorkers> workers;
        const std::optional<std::string> parent;
        std::mutex mutex;
        std::shared_ptr<PageReadAhead> readAhead;
        Cancellation cancellation;
    };

    const FileProvider::ItemIdentifier m_container;
    const std::shared_ptr<DriveSession> m_session;
    const std::shared_ptr<DriveWorkers> m_workers;
    const std::shared_ptr<Listing> m_listing;
    std::mutex m_lock;
    std::vector<Cancellation> m_tasks;
};

}  // namespace tidora::drive
