#pragma once
// An item as the host and an extension describe it to each other: the ten properties of the
// platform's item protocol. An extension's items (answers to lookups, listings, creations and
// changes) and the host's templates (what a creation or modification asks for) both take this
// shape. Items are immutable once made and shared between threads.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "BMCoding/Date.h"
#include "FileProvider/ContentType.h"
#include "FileProvider/ItemIdentifier.h"
#include "FileProvider/ItemProperties.h"

namespace tidora::FileProvider {

class Item {
public:
    virtual ~Item() = default;

    virtual ItemIdentifier itemIdentifier() const = 0;
    virtual ItemIdentifier parentItemIdentifier() const = 0;
    virtual std::string filename() const = 0;
    virtual ItemVersion itemVersion() const = 0;

    // The properties below are optional: an item that does not provide one answers nothing (or,
    // for capabilities and flags, the platform's defaults).
    virtual std::optional<ContentType> contentType() const { return std::nullopt; }
    virtual ItemCapabilities capabilities() const {
        return ItemCapabilities::allowsReading | ItemCapabilities::allowsWriting |
               ItemCapabilities::allowsReparenting | ItemCapabilities::allowsRenaming |
               ItemCapabilities::allowsDeleting;
    }
    // Bytes; nothing for folders and for items that do not say.
    virtual std::optional<std::int64_t> documentSize() const { return std::nullopt; }
    virtual std::optional<Date> creationDate() const { return std::nullopt; }
    virtual std::optional<Date> contentModificationDate() const { return std::nullopt; }
    virtual FileSystemFlags fileSystemFlags() const {
        return FileSystemFlags::userReadable | FileSystemFlags::userWritable;
    }
};

using ItemPointer = std::shared_ptr<const Item>;

}  // namespace tidora::FileProvider
