#pragma once
// A cloud item as the host sees it: an immutable view of one CloudItem (or of the root, which has
// none) through the File Provider item protocol, and the two functions back from the host's
// identifiers and versions to the cloud service's id and version number.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "BMProtocol/Cloud.h"
#include "FileProvider/Item.h"

namespace tidora::drive {

class DriveItem final : public FileProvider::Item {
public:
    // `parentOverride`, when given, is reported as the parent in place of the item's own (a move
    // to the trash).
    explicit DriveItem(CloudItem item,
                       std::optional<FileProvider::ItemIdentifier> parentOverride = std::nullopt);

    // The shared root item: no cloud item, no override.
    static FileProvider::ItemPointer root();
    static FileProvider::ItemPointer make(
        CloudItem item, std::optional<FileProvider::ItemIdentifier> parentOverride = std::nullopt);

    // The cloud id of an identifier: none for the root and the trash container, else its text.
    static std::optional<std::string> serverID(const FileProvider::ItemIdentifier& identifier);
    // The metadata version read as a decimal Int64 (a leading sign accepted); none when it is not one.
    static std::optional<std::int64_t> serverVersion(const FileProvider::ItemVersion& version);

    FileProvider::ItemIdentifier itemIdentifier() const override;
    FileProvider::ItemIdentifier parentItemIdentifier() const override;
    std::string filename() const override;
    FileProvider::ItemVersion itemVersion() const override;
    std::optional<FileProvider::ContentType> contentType() const override;
    FileProvider::ItemCapabilities capabilities() const override;
    std::optional<std::int64_t> documentSize() const override;
    std::optional<Date> creationDate() const override;
    std::optional<Date> contentModificationDate() const override;
    FileProvider::FileSystemFlags fileSystemFlags() const override;

private:
    DriveItem() = default;

    std::optional<CloudItem> m_item;
    std::optional<FileProvider::ItemIdentifier> m_parentOverride;
};

}  // namespace tidora::drive
