// Deleting items: the service marks the item deleted (it stays restorable in Recently deleted). An
// item the service does not know, or holds as deleted already, counts as deleted; a folder that
// still has children is refused unless the host asked for a recursive deletion.

#include "tdDrive/TdDriveExtension.h"

#include "tdDrive/DriveSession.h"

namespace tidora::drive {

using FileProvider::Error;
using FileProvider::ErrorCode;
using FileProvider::ProgressPointer;

namespace {

enum class Recursive { no, yes };

// The fetch, the emptiness test and the delete: one cloud step, run again whole after a 401.
void deleteStep(const CloudAPI& api, const std::string& id, Recursive recursive) {
    CloudItem item;
    try {
        item = api.item(id);
    } catch (const CloudError& error) {
        if (error.code == CloudErrorCode::notFound && !error.isUnauthorized()) return;
        throw;
    }
    if (item.deleted) return;
    // One child is enough to refuse: the folder's tree is never listed whole.
    if (item.isFolder() && recursive == Recursive::no &&
        !api.children(item.id, 0, 1).items.empty()) {
        throw Error::fileProvider(ErrorCode::directoryNotEmpty);
    }
    // No base version: a deletion is never refused as a conflict.
    api.delete_(item.id, std::nullopt);
}

}  // namespace

ProgressPointer TdDriveExtension::deleteItem(const FileProvider::ItemIdentifier& identifier,
                                             const FileProvider::ItemVersion&,
                                             FileProvider::DeleteItemOptions options,
                                             const FileProvider::Request&,
                                             DeletionHandler completion) {
    const std::string id = identifier.rawValue();
    const Recursive recursive = options.contains(FileProvider::DeleteItemOptions::recursive)
                                    ? Recursive::yes
                                    : Recursive::no;
    return work(1, [this, id, recursive, completion = std::move(completion)](
                       const ProgressPointer& progress, const Cancellation& cancellation) {
        std::optional<Error> failure;
        try {
            m_session->run(cancellation,
                           [&](const CloudAPI& api) { deleteStep(api, id, recursive); });
        } catch (...) {
            failure = providerError(std::current_exception());
        }
        completion(std::move(failure));
        progress->setCompletedUnitCount(1);
    });
}

}  // namespace tidora::drive
