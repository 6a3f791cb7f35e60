#include "tdDrive/DriveEnumerator.h"

#include <charconv>

namespace tidora::drive {

DriveEnumerator::DriveEnumerator(FileProvider::ItemIdentifier container, std::shared_ptr<DriveSession> session,
                                 std::shared_ptr<DriveWorkers> workers)
    : m_container(std::move(container)), m_session(std::move(session)), m_workers(std::move(workers)) {}

std::string DriveEnumerator::encode(std::int64_t value) { return std::to_string(value); }

std::optional<std::int64_t> DriveEnumerator::decode(const std::string& data) {
    (void)data;
    return std::nullopt;
}

void DriveEnumerator::track(std::function<void(const Cancellation&)> body) {
    const Cancellation cancellation = Cancellation::make();
    {
        std::lock_guard lock(m_lock);
        m_tasks.push_back(cancellation);
    }
    m_workers->submit([cancellation, body = std::move(body)] { body(cancellation); });
}

void DriveEnumerator::invalidate() {
    std::lock_guard lock(m_lock);
    for (const auto& task : m_tasks) task.cancel();
}

void DriveEnumerator::enumerateItems(FileProvider::EnumerationObserverPointer observer, FileProvider::Page) {
    observer->finishEnumeratingWithError(FileProvider::Error::fileProvider(FileProvider::ErrorCode::serverUnreachable));
}

void DriveEnumerator::enumerateChanges(FileProvider::ChangeObserverPointer observer, FileProvider::SyncAnchor) {
    observer->finishEnumeratingWithError(FileProvider::Error::fileProvider(FileProvider::ErrorCode::syncAnchorExpired));
}

void DriveEnumerator::currentSyncAnchor(FileProvider::SyncAnchorHandler handler) { handler(std::nullopt); }

}  // namespace tidora::drive
