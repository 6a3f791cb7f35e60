#pragma once
// The enumerator of one container: the pages of a folder (or of the root) from the service's
// listing, the working set from its change feed, the trash always empty; changes since an anchor
// from the change feed; the current anchor from the account's cursor. Pages and anchors are the
// decimal text of one Int64: a listing offset, or a change cursor.
//
// Thread-safe: every request returns at once after starting at most one job on the extension's
// workers, and reports through its observer or handler exactly once from that job. invalidate()
// cancels every job started, which then reports serverUnreachable (no anchor for the current-anchor
// request).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "BMCloud/Cancellation.h"
#include "FileProvider/Enumerator.h"
#include "FileProvider/ItemIdentifier.h"
#include "tdDrive/DriveSession.h"
#include "tdDrive/DriveWorkers.h"

namespace tidora::drive {

class DriveEnumerator final : public FileProvider::Enumerator {
public:
    DriveEnumerator(FileProvider::ItemIdentifier container, std::shared_ptr<DriveSession> session,
                    std::shared_ptr<DriveWorkers> workers);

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

    const FileProvider::ItemIdentifier m_container;
    const std::shared_ptr<DriveSession> m_session;
    const std::shared_ptr<DriveWorkers> m_workers;
    std::mutex m_lock;
    std::vector<Cancellation> m_tasks;
};

}  // namespace tidora::drive
