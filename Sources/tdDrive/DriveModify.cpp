// Modifying items: one fetch, then at most one of trash or undelete, a rename or move with
// numbered names, and either a content replacement (a conflict copy named after this device when
// the item changed elsewhere) or a new modification date and permission bits. Uploads and updates
// carry the item's own time and bits, so that the service gives them back as the program set them.
// Each request is a cloud step of its own; what a step did on the service stays done when a later
// one fails.

#include "tdDrive/TdDriveExtension.h"

#include <functional>
#include <type_traits>
#include <utility>

#include "BMCoding/PathText.h"
#include "tdDrive/DriveItem.h"
#include "tdDrive/DriveSession.h"

namespace tidora::drive {

using FileProvider::Error;
using FileProvider::ErrorCode;
using FileProvider::ItemFields;
using FileProvider::ItemIdentifier;
using FileProvider::ProgressPointer;

namespace {

// The tries of a rename or move: the wanted name, then the numbers 2 to 50.
constexpr int moveTries = 50;

// What a modification takes from the host's call, read on the calling thread.
struct Change {
    std::string id;
    std::string filename;
    // None: the top level (the root container, and the trash container too).
    std::optional<std::string> parent;
    // The host holds the item in its trash.
    bool inTrash = false;
    std::optional<std::int64_t> mtime;
    FileProvider::FileSystemFlags flags;
    // The base's metadata version as a number, and its content version.
    std::optional<std::int64_t> baseVersion;
    std::string baseContentVersion;
    std::optional<std::filesystem::path> contents;
    // The contents' digest when the host knows it already (checked as the bytes go out).
    std::optional<std::string> contentsSHA256;
    ItemFields fields;

    bool changed(ItemFields any) const { return !(fields & any).isEmpty(); }
};

// What the host is answered on success.
struct Outcome {
    CloudItem item;
    std::optional<ItemIdentifier> parentOverride{};
    bool fetchContents = false;
};

// One modification's cloud steps, in the order they are made.
class Modification {
public:
    // Uploads the call's contents file as one cloud step, moving the call's progress.
    using Upload = std::function<CloudItem(const CloudTransfers::FileUpload&)>;

    Modification(Change change, DriveSession& session, Cancellation cancellation, Upload upload)
        : m_change(std::move(change)),
          m_session(session),
          m_cancellation(std::move(cancellation)),
          m_upload(std::move(upload)) {}

    Outcome run() {
        const std::string& id = m_change.id;
        CloudItem current = step([&](const CloudAPI& api) { return api.item(id); });

        if (m_change.changed(ItemFields::parentItemIdentifier) && m_change.inTrash) {
            // Whatever else changed with the move to the trash is dropped.
            if (!current.deleted)
                current = step([&](const CloudAPI& api) { return api.delete_(id, std::nullopt); });
            return {.item = current, .parentOverride = ItemIdentifier::trashContainer()};
        }

        // The version a content upload is based on. Unreadable, it is the fetched one only when
        // the contents are those the host based its edit on; never is an upload sent without one.
        std::optional<std::int64_t> base = m_change.baseVersion;
        bool baseIsFetched = base == current.version;
        if (!base &&
            DriveItem(current).itemVersion().contentVersion == m_change.baseContentVersion) {
            base = current.version;
            baseIsFetched = true;
        }
        // This call's own undelete and rename make new versions; they must not look like a change
        // made elsewhere to the upload that follows.
        const auto advance = [&](CloudItem answered) {
            if (baseIsFetched) base = answered.version;
            current = std::move(answered);
        };

        if (current.deleted) {
            if (!m_change.inTrash &&
                m_change.changed(ItemFields::parentItemIdentifier | ItemFields::filename |
                                 ItemFields::contents)) {
                advance(step([&](const CloudAPI& api) { return api.undelete(id); }));
            } else if (m_change.inTrash && !m_change.changed(ItemFields::contents |
                                                             ItemFields::contentModificationDate)) {
                // A rename inside the trash: the item stays deleted, as the host keeps it.
                return {.item = current, .parentOverride = ItemIdentifier::trashContainer()};
            } else {
                // Deleted elsewhere; a new date or an edit in the trash does not bring it back.
                throw Error::fileProvider(ErrorCode::noSuchItem);
            }
        }

        if (m_change.changed(ItemFields::filename | ItemFields::parentItemIdentifier)) {
            // An item the host holds in its trash that the service keeps in a folder stays there.
            const std::optional<std::string> parent =
                m_change.inTrash ? current.parentId : m_change.parent;
            advance(step([&](const CloudAPI& api) {
                return TdDriveExtension::move(api, id, m_change.filename, parent);
            }));
        }

        if (m_change.changed(ItemFields::contents) && m_change.contents && !current.isFolder()) {
            return replaceContents(current, base);
        }
        // The date and the permission bits go in one update, each only when it changed.
        std::optional<std::int64_t> mtime;
        if (m_change.changed(ItemFields::contentModificationDate)) mtime = m_change.mtime;
        std::optional<std::int64_t> mode;
        if (m_change.changed(ItemFields::fileSystemFlags) && !current.isFolder()) {
            const std::int64_t wanted = storedMode(current);
            if (wanted != current.mode) mode = wanted;
        }
        if (mtime || mode) {
            current = step([&](const CloudAPI& api) {
                return api.update(id, std::nullopt, std::nullopt, mtime, std::nullopt, mode);
            });
        }
        return {.item = current};
    }

private:
    template <class Step>
    std::invoke_result_t<Step&, const CloudAPI&> step(Step&& body) {
        return m_session.run(m_cancellation, std::forward<Step>(body));
    }

    Outcome replaceContents(const CloudItem& current, std::optional<std::int64_t> base) {
        if (base) {
            try {
                return {.item = m_upload(
                            CloudTransfers::FileUpload{.fileURL = m_change.contents->string(),
                                                       .parentID = current.parentId,
                                                       .name = current.name,
                                                       .origin = std::nullopt,
                                                       .replaceItemID = m_change.id,
                                                       .baseVersion = base,
                                                       .onConflict = "fail",
                                                       .mtime = m_change.mtime,
                                                       .mode = storedMode(current),
                                                       .sha256 = m_change.contentsSHA256})};
            } catch (const CloudError& error) {
                if (error.code != CloudErrorCode::versionConflict) throw;
            }
        }
        return conflictCopy(current);
    }

    // The local edit is kept beside the item; the host is told to fetch the service's version.
    Outcome conflictCopy(const CloudItem& current) {
        const std::string device = m_session.deviceName();
        m_upload(
            CloudTransfers::FileUpload{.fileURL = m_change.contents->string(),
                                       .parentID = current.parentId,
                                       .name = TdDriveExtension::conflictName(current.name, device),
                                       .origin = std::nullopt,
                                       .replaceItemID = std::nullopt,
                                       .baseVersion = std::nullopt,
                                       .onConflict = "rename",
                                       .mtime = m_change.mtime,
                                       .mode = storedMode(current),
                                       .sha256 = m_change.contentsSHA256});
        const CloudItem fetched = step([&](const CloudAPI& api) { return api.item(m_change.id); });
        return {.item = fetched, .fetchContents = true};
    }

    // The bits the new contents are stored with: the item's, as the host's flags now have them.
    std::int64_t storedMode(const CloudItem& current) const {
        return TdDriveExtension::permissions(m_change.flags, current.mode);
    }

    const Change m_change;
    DriveSession& m_session;
    const Cancellation m_cancellation;
    const Upload m_upload;
};

}  // namespace

CloudItem TdDriveExtension::move(const CloudAPI& api, const std::string& id,
                                 const std::string& name,
                                 const std::optional<std::string>& parent) {
    for (int attempt = 1;; ++attempt) {
        // Two strings joined: GCC 12 at -O2 warns (-Wrestrict) of a copy " " + a string never makes.
        const std::string number = std::string(" ") + std::to_string(attempt);
        const std::string candidate = attempt == 1 ? name : PathText::beforeExtension(name, number);
        try {
            return api.update(id, candidate, std::optional<std::optional<std::string>>(parent),
                              std::nullopt, std::nullopt);
        } catch (const CloudError& error) {
            if (error.code != CloudErrorCode::nameConflict || error.isUnauthorized()) throw;
            if (attempt == moveTries) throw Error::fileProvider(ErrorCode::filenameCollision);
        }
    }
}

std::string TdDriveExtension::conflictName(const std::string& name, const std::string& device) {
    return PathText::beforeExtension(name, " (conflict on " + device + ")");
}

ProgressPointer TdDriveExtension::modifyItem(
    FileProvider::ItemPointer item, const FileProvider::ItemVersion& baseVersion,
    ItemFields changedFields, const std::optional<std::filesystem::path>& contents,
    FileProvider::ModifyItemOptions, const FileProvider::Request& request,
    ChangeHandler completion) {
    Change change{.id = item->itemIdentifier().rawValue(),
                  .filename = item->filename(),
                  .parent = DriveItem::serverID(item->parentItemIdentifier()),
                  .inTrash = item->parentItemIdentifier() == ItemIdentifier::trashContainer(),
                  .mtime = modificationTime(*item),
                  .flags = item->fileSystemFlags(),
                  .baseVersion = DriveItem::serverVersion(baseVersion),
                  .baseContentVersion = baseVersion.contentVersion,
                  .contents = contents,
                  .contentsSHA256 = request.contentsSHA256,
                  .fields = changedFields};
    return work(100, [this, change = std::move(change), completion = std::move(completion)](
                         const ProgressPointer& progress, const Cancellation& cancellation) {
        try {
            // The size is taken just before the first upload (the earlier steps may take a while);
            // a conflict copy that follows counts against the same total.
            std::optional<std::int64_t> total;
            Modification modification(change, *m_session, cancellation,
                                      [&](const CloudTransfers::FileUpload& request) {
                                          if (!total) total = size(*change.contents);
                                          return upload(request, *total, progress, cancellation);
                                      });
            const Outcome outcome = modification.run();
            progress->setCompletedUnitCount(100);
            completion(DriveItem::make(outcome.item, outcome.parentOverride), {},
                       outcome.fetchContents, std::nullopt);
        } catch (...) {
            completion(nullptr, {}, false, providerError(std::current_exception()));
        }
    });
}

}  // namespace tidora::drive
