/*
 * Implements the replicated extension on top of DriveSession and DriveWorkers. item() answers the
 * root, trash and working-set identifiers at once, and reads any other item from the cloud on a
 * worker. enumerator() hands listings to DriveEnumerator. work() ties each job's Progress to a
 * cancellation from the pool. The session and the pool are shared with the enumerators, and the
 * destructor stops the pool, so queued jobs still run and see their cancellations set.
 */
#include "tdDrive/TdDriveExtension.h"

#include <algorithm>
#include <limits>

#include "tdDrive/DriveEnumerator.h"
#include "tdDrive/DriveItem.h"
#include "tdDrive/tdDrive.h"

namespace tidora::drive {

using FileProvider::ErrorCode;
using FileProvider::ItemIdentifier;
using FileProvider::Progress;
using FileProvider::ProgressPointer;

std::unique_ptr<FileProvider::ReplicatedExtension> makeExtension(
    const FileProvider::Domain& domain) {
    // Each extension instance gets its own DriveSession and its own agent client.
    return std::make_unique<TdDriveExtension>(
        domain, std::make_shared<DriveSession>(DriveSession::agentClient()));
}

FileProvider::PrincipalClasses principalClasses() {
    return {{std::string(principalClassName), makeExtension}};
}

TdDriveExtension::TdDriveExtension(FileProvider::Domain domain,
                                   std::shared_ptr<DriveSession> session,
                                   ManagerEnvironment managerEnvironment, int workerThreads)
    : m_domain(std::move(domain)),
      m_session(std::move(session)),
      m_managerEnvironment(std::move(managerEnvironment)),
      m_workers(std::make_shared<DriveWorkers>(workerThreads)) {
    driveLog().info("Drive extension started for domain " + m_domain.identifier);
}

TdDriveExtension::~TdDriveExtension() { m_workers->stop(); }

void TdDriveExtension::invalidate() {}

ProgressPointer TdDriveExtension::work(std::int64_t units, Body body) {
    auto progress = Progress::withTotalUnitCount(units);
    // Cancelling the Progress sets only this job's flag; stopping the pool sets it as well.
    const Cancellation cancellation = m_workers->jobCancellation();
    progress->setCancellationHandler([cancellation] { cancellation.cancel(); });
    // The Progress is returned before the body runs; the body itself marks its units complete.
    m_workers->submit(
        [progress, cancellation, body = std::move(body)] { body(progress, cancellation); });
    return progress;
}

CloudTransfers TdDriveExtension::transfers(const CloudAPI& api) {
    return CloudTransfers(api, api.session(), 3, 3);
}

std::int64_t TdDriveExtension::transferUnits(std::int64_t bytes, std::int64_t size) {
    // Shown in hundredths of the file and capped at 99, so a transfer never looks finished from
    // byte counts alone. A size of 0 or less counts as 1. For example, 250 of 1000 bytes gives 25,
    // and 1000 of 1000 gives 99.
    const std::int64_t total = std::max<std::int64_t>(1, size);
    if (bytes <= 0) return 0;
    // Above max/100, bytes * 100 would overflow int64.
    if (bytes > std::numeric_limits<std::int64_t>::max() / 100) {
        // Past a 64-bit product (files of some 92 petabytes) a wider, inexact computation serves.
        const long double share =
            static_cast<long double>(bytes) * 100 / static_cast<long double>(total);
        return share >= 99 ? 99 : static_cast<std::int64_t>(share);
    }
    return std::min<std::int64_t>(99, bytes * 100 / total);
}

TransferProgressCallback TdDriveExtension::transferProgress(const ProgressPointer& progress,
                                                            std::int64_t size) {
    // The shared pointer is captured, so the callback keeps the Progress alive for as long as the
    // transfer holds it.
    return [progress, size](std::int64_t bytes) {
        progress->setCompletedUnitCount(transferUnits(bytes, size));
    };
}

std::filesystem::path TdDriveExtension::temporaryDirectory() const {
    try {
        // A null manager and a throw from the lookup both fall back to the system temporary path.
        if (const auto manager =
                FileProvider::Manager::forDomain(m_managerEnvironment(), m_domain)) {
            return manager->temporaryDirectory();
        }
    } catch (const std::exception&) {
        // The process's own folder serves as well; the host takes the file over wherever it lies.
    }
    return std::filesystem::temp_directory_path();
}

ProgressPointer TdDriveExtension::item(const ItemIdentifier& identifier,
                                       const FileProvider::Request&, ItemHandler completion) {
    // The root is answered synchronously with no cloud call, and with an empty Progress.
    if (identifier == ItemIdentifier::rootContainer()) {
        completion(DriveItem::root(), std::nullopt);
        return std::make_shared<Progress>();
    }
    // Trash and working set have no item here, so they are reported as noSuchItem at once.
    if (identifier == ItemIdentifier::trashContainer() ||
        identifier == ItemIdentifier::workingSet()) {
        completion(nullptr, FileProvider::Error::fileProvider(ErrorCode::noSuchItem));
        return std::make_shared<Progress>();
    }
    return work(1, [this, identifier, completion = std::move(completion)](
                       const ProgressPointer& progress, const Cancellation& cancellation) {
        FileProvider::ItemPointer found;
        std::optional<FileProvider::Error> error;
        try {
            const CloudItem item = readItem(identifier, cancellation);
            // An item the service marks deleted is reported as missing rather than returned.
            if (item.deleted) throw FileProvider::Error::fileProvider(ErrorCode::noSuchItem);
            found = DriveItem::make(item);
        } catch (...) {
            // Every failure, including the noSuchItem thrown above, passes through providerError.
            error = providerError(std::current_exception());
        }
        completion(std::move(found), std::move(error));
        // Completion is called before the progress is marked done.
        progress->setCompletedUnitCount(1);
    });
}

CloudItem TdDriveExtension::readItem(const ItemIdentifier& identifier,
                                     const Cancellation& cancellation) {
    // A 401 from api.item is retried once with a session fetched fresh from the agent.
    return m_session->run(cancellation,
                          [&](const CloudAPI& api) { return api.item(identifier.rawValue()); });
}

FileProvider::EnumeratorPointer TdDriveExtension::enumerator(const ItemIdentifier& container,
                                                             const FileProvider::Request&) {
    return std::make_shared<DriveEnumerator>(container, m_session, m_workers);
}

}  // namespace tidora::drive
