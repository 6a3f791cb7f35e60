// Creating items: local-only names and links are refused at once; folders are created (a folder
// of the same name is taken over, a file of that name makes a numbered folder); files are uploaded
// under a free name with the item's own modification time and permission bits. A creation inside
// the trash is stored, then deleted, so the service keeps it where the host put it: in Recently
// deleted.

#include "tdDrive/TdDriveExtension.h"

#include <string_view>

#include "BMCoding/Date.h"
#include "BMCoding/Unicode.h"
#include "BMPlatform/Directory.h"
#include "tdDrive/DriveItem.h"
#include "tdDrive/DriveSession.h"

namespace tidora::drive {

using FileProvider::ContentType;
using FileProvider::Error;
using FileProvider::ErrorCode;
using FileProvider::ItemIdentifier;
using FileProvider::Progress;
using FileProvider::ProgressPointer;

namespace {

// What a creation takes from the host's call, read on the calling thread.
struct NewItem {
    std::string name;
    // None: the top level (the root container, and the trash container too).
    std::optional<std::string> parent;
    // The host made the item inside its trash.
    bool inTrash = false;
    // None: a folder is sent without a time, a file with its contents file's.
    std::optional<std::int64_t> mtime;
    // A file's permission bits, from the item's flags.
    std::int64_t mode = 0;
    bool isFolder = false;
    std::optional<std::filesystem::path> contents;
    // The contents' digest when the host knows it already (checked as the bytes go out).
    std::optional<std::string> contentsSHA256;
    bool mayAlreadyExist = false;
};

// A folder's creation and its clash handling: one cloud step. A folder of that name is taken over
// as it is (not in the trash, whose creations are deleted next); any other clash makes a numbered
// folder (with the current time, whole milliseconds truncated, when none is given); nothing
// existing is replaced.
CloudItem createFolder(const CloudAPI& api, const CloudTransfers& transfers, const NewItem& item) {
    try {
        return api.createFolder(item.parent, item.name, item.mtime, std::nullopt);
    } catch (const CloudError& error) {
        if (error.code != CloudErrorCode::nameConflict || error.isUnauthorized()) throw;
        if (!item.inTrash && error.existing && error.existing->isFolder()) return *error.existing;
        const std::int64_t time = item.mtime.value_or(Date::now().microsecondsSince1970() / 1000);
        return transfers.createFolderAvoidingClash(item.parent, item.name, time, std::nullopt);
    }
}

// The file of that name in the parent whose SHA-256 is the local file's. The local file is hashed
// only when a file of that name is there.
std::optional<CloudItem> storedAlready(const CloudAPI& api,
                                       const std::optional<std::string>& parent,
                                       const std::string& name,
                                       const std::filesystem::path& contents) {
    std::optional<std::string> digest;
    for (const CloudItem& child : api.allChildren(parent)) {
        if (child.isFolder() || child.name != name) continue;
        if (!digest) digest = CloudTransfers::sha256(contents.string());
        // The local digest is lower-case; the service's may be either.
        if (child.sha256 && Unicode::lowercased(*child.sha256) == *digest) return child;
    }
    return std::nullopt;
}

}  // namespace

bool TdDriveExtension::isLocalOnly(std::string_view name) {
    return name == ".DS_Store" || name.starts_with("._") || name == ".localized" ||
           name.starts_with(".~lock.") || name.ends_with(".icloud");
}

std::int64_t TdDriveExtension::size(const std::filesystem::path& file) {
    const auto status = Directory::entryStatus(file.string());
    return status ? static_cast<std::int64_t>(status->st_size) : 0;
}

std::optional<std::int64_t> TdDriveExtension::modificationTime(const FileProvider::Item& item) {
    const auto date = item.contentModificationDate();
    if (!date) return std::nullopt;
    const std::int64_t micro = date->microsecondsSince1970();
    const std::int64_t whole = micro / 1000;
    const std::int64_t rest = micro % 1000;
    // Halves go away from zero.
    if (rest >= 500) return whole + 1;
    if (rest <= -500) return whole - 1;
    return whole;
}

std::int64_t TdDriveExtension::permissions(FileProvider::FileSystemFlags flags,
                                           std::optional<std::int64_t> stored) {
    const bool executable = flags.contains(FileProvider::FileSystemFlags::userExecutable);
    std::int64_t mode = 0;
    if (stored) {
        mode = *stored & 07777;
        if (((mode & 0100) != 0) == executable) return mode;
    } else {
        if (flags.contains(FileProvider::FileSystemFlags::userReadable)) mode |= 0444;
        if (flags.contains(FileProvider::FileSystemFlags::userWritable)) mode |= 0200;
    }
    mode &= ~std::int64_t{0111};
    // As chmod +x does: whoever may read it may run it.
    if (executable) mode |= 0100 | ((mode & 044) >> 2);
    return mode;
}

CloudItem TdDriveExtension::upload(const CloudTransfers::FileUpload& request, std::int64_t size,
                                   const ProgressPointer& progress,
                                   const Cancellation& cancellation) {
    const TransferProgressCallback report = transferProgress(progress, size);
    return m_session->run(
        cancellation, [&](const CloudAPI& api) { return transfers(api).upload(request, report); });
}

ProgressPointer TdDriveExtension::createItem(FileProvider::ItemPointer itemTemplate,
                                             FileProvider::ItemFields,
                                             const std::optional<std::filesystem::path>& contents,
                                             FileProvider::CreateItemOptions options,
                                             const FileProvider::Request& request,
                                             ChangeHandler completion) {
    const ContentType type = itemTemplate->contentType().value_or(ContentType::data());
    NewItem item{
        .name = itemTemplate->filename(),
        .parent = DriveItem::serverID(itemTemplate->parentItemIdentifier()),
        .inTrash = itemTemplate->parentItemIdentifier() == ItemIdentifier::trashContainer(),
        .mtime = modificationTime(*itemTemplate),
        .mode = permissions(itemTemplate->fileSystemFlags(), std::nullopt),
        .isFolder = type.conforms(ContentType::folder()),
        .contents = contents,
        .contentsSHA256 = request.contentsSHA256,
        .mayAlreadyExist = options.contains(FileProvider::CreateItemOptions::mayAlreadyExist)};

    if (isLocalOnly(item.name)) {
        completion(nullptr, {}, false, Error::fileProvider(ErrorCode::excludedFromSync));
        return std::make_shared<Progress>();
    }
    if (type.conforms(ContentType::symbolicLink()) || type.conforms(ContentType::aliasFile())) {
        completion(nullptr, {}, false,
                   Error::cocoa(FileProvider::CocoaErrorCode::featureUnsupported,
                                "Links are not stored in tdDrive"));
        return std::make_shared<Progress>();
    }

    return work(100, [this, item = std::move(item), completion = std::move(completion)](
                         const ProgressPointer& progress, const Cancellation& cancellation) {
        try {
            CloudItem created;
            if (item.isFolder) {
                created = m_session->run(cancellation, [&](const CloudAPI& api) {
                    return createFolder(api, transfers(api), item);
                });
            } else {
                if (!item.contents) throw Error::fileProvider(ErrorCode::noSuchItem);
                std::optional<CloudItem> stored;
                // An earlier attempt may have stored this very file before its answer was lost. In
                // the trash there is nothing to find: what an attempt stored there is deleted.
                if (item.mayAlreadyExist && !item.inTrash) {
                    stored = m_session->run(cancellation, [&](const CloudAPI& api) {
                        return storedAlready(api, item.parent, item.name, *item.contents);
                    });
                }
                if (!stored) {
                    stored = upload(CloudTransfers::FileUpload{.fileURL = item.contents->string(),
                                                               .parentID = item.parent,
                                                               .name = item.name,
                                                               .origin = std::nullopt,
                                                               .replaceItemID = std::nullopt,
                                                               .baseVersion = std::nullopt,
                                                               .onConflict = "rename",
                                                               .mtime = item.mtime,
                                                               .mode = item.mode,
                                                               .sha256 = item.contentsSHA256},
                                    size(*item.contents), progress, cancellation);
                }
                created = *stored;
            }
            std::optional<ItemIdentifier> parentOverride;
            if (item.inTrash) {
                created = m_session->run(cancellation, [&](const CloudAPI& api) {
                    return api.delete_(created.id, std::nullopt);
                });
                parentOverride = ItemIdentifier::trashContainer();
            }
            progress->setCompletedUnitCount(100);
            completion(DriveItem::make(created, parentOverride), {}, false, std::nullopt);
        } catch (...) {
            completion(nullptr, {}, false, providerError(std::current_exception()));
        }
    });
}

}  // namespace tidora::drive
