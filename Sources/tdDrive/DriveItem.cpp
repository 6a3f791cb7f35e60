/*
 * Presents one CloudItem, or the root that has none, through the host's item fields; every
 * accessor first checks whether a cloud item is held. Versions, dates, sizes and permission flags
 * are derived from the cloud item's fields, and serverID and serverVersion turn the host's
 * identifiers and versions back into cloud values.
 */
#include "tdDrive/DriveItem.h"

#include "BMCoding/DecimalText.h"
#include "BMProtocol/CloudConstants.h"

namespace tidora::drive {

using FileProvider::ContentType;
using FileProvider::FileSystemFlags;
using FileProvider::ItemCapabilities;
using FileProvider::ItemIdentifier;

namespace {

// The service gives milliseconds since 1970: 1500 becomes 1.5 seconds.
Date fromMilliseconds(std::int64_t milliseconds) {
    return Date::fromSecondsSince1970(static_cast<double>(milliseconds) / 1000.0);
}

}  // namespace

DriveItem::DriveItem(CloudItem item, std::optional<ItemIdentifier> parentOverride)
    : m_item(std::move(item)), m_parentOverride(std::move(parentOverride)) {}

FileProvider::ItemPointer DriveItem::root() {
    // A function-local static, so the root is built once and each call returns the same pointer.
    static const std::shared_ptr<const DriveItem> shared(new DriveItem());
    return shared;
}

FileProvider::ItemPointer DriveItem::make(CloudItem item,
                                          std::optional<ItemIdentifier> parentOverride) {
    return std::make_shared<const DriveItem>(std::move(item), std::move(parentOverride));
}

std::optional<std::string> DriveItem::serverID(const ItemIdentifier& identifier) {
    if (identifier == ItemIdentifier::rootContainer() ||
        identifier == ItemIdentifier::trashContainer()) {
        return std::nullopt;
    }
    return identifier.rawValue();
}

std::optional<std::int64_t> DriveItem::serverVersion(const FileProvider::ItemVersion& version) {
    return decimalInteger(version.metadataVersion);
}

// The root has no cloud item, so it reports the host's root container.
ItemIdentifier DriveItem::itemIdentifier() const {
    return m_item ? ItemIdentifier(m_item->id) : ItemIdentifier::rootContainer();
}

ItemIdentifier DriveItem::parentItemIdentifier() const {
    // The override comes first, then the cloud parent; an item with no parentId lies at the top
    // level.
    if (m_parentOverride) return *m_parentOverride;
    if (m_item && m_item->parentId) return ItemIdentifier(*m_item->parentId);
    return ItemIdentifier::rootContainer();
}

std::string DriveItem::filename() const {
    return m_item ? m_item->name : std::string(CloudConstants::domainDisplayName);
}

// Version 7 gives metadata "7". A file's content version is its SHA-256, or "v7" when the service
// gave none, so a file without a digest is seen as changed whenever its version number moves.
FileProvider::ItemVersion DriveItem::itemVersion() const {
    if (!m_item) return {.contentVersion = "root", .metadataVersion = "root"};
    const std::string metadata = std::to_string(m_item->version);
    if (m_item->isFolder()) return {.contentVersion = "folder", .metadataVersion = metadata};
    return {.contentVersion = m_item->sha256.value_or("v" + metadata), .metadataVersion = metadata};
}

std::optional<ContentType> DriveItem::contentType() const {
    if (!m_item || m_item->isFolder()) return ContentType::folder();
    return ContentType::ofFile(m_item->name);
}

// The root can be read and written but not moved, renamed or deleted.
ItemCapabilities DriveItem::capabilities() const {
    const auto readWrite = ItemCapabilities::allowsReading | ItemCapabilities::allowsWriting;
    if (!m_item) return readWrite;
    return readWrite | ItemCapabilities::allowsReparenting | ItemCapabilities::allowsRenaming |
           ItemCapabilities::allowsDeleting;
}

std::optional<std::int64_t> DriveItem::documentSize() const {
    if (!m_item) return std::nullopt;
    return m_item->isFolder() ? 0 : m_item->size;
}

std::optional<Date> DriveItem::creationDate() const {
    if (!m_item) return std::nullopt;
    return fromMilliseconds(m_item->createdAt);
}

std::optional<Date> DriveItem::contentModificationDate() const {
    if (!m_item) return std::nullopt;
    return fromMilliseconds(m_item->mtime);
}

FileSystemFlags DriveItem::fileSystemFlags() const {
    const auto readWrite = FileSystemFlags::userReadable | FileSystemFlags::userWritable;
    // Octal 0100 is the owner-execute bit: mode 0755 makes a file executable, 0644 or no mode does
    // not; the root and folders always are.
    const bool executable =
        !m_item || m_item->isFolder() || (m_item->mode && (*m_item->mode & 0100) != 0);
    return executable ? readWrite | FileSystemFlags::userExecutable : readWrite;
}

}  // namespace tidora::drive
