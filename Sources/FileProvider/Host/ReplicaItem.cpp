/*
 * Turns a replica node into the item properties the host sends: a local identifier until the
 * extension gives one, no size for folders, and dates from nanosecond times.
 */
#include "FileProvider/Host/ReplicaItem.h"

namespace tidora::FileProvider {

namespace {

// Integer division drops sub-microsecond parts toward zero: 1500 ns gives 1 µs, and -1500 ns gives
// -1 µs.
Date fromNanoseconds(std::int64_t nanoseconds) {
    return Date::fromMicrosecondsSince1970(nanoseconds / 1000);
}

}  // namespace

ItemIdentifier ReplicaItem::itemIdentifier() const {
    if (m_node.identifier) return ItemIdentifier(*m_node.identifier);
    // Node 42 without an extension identifier answers "tidora.local.42".
    return ItemIdentifier("tidora.local." + std::to_string(m_node.id));
}

std::optional<ContentType> ReplicaItem::contentType() const {
    if (m_node.isFolder()) return ContentType::folder();
    return ContentType::ofFile(m_node.name);
}

std::optional<std::int64_t> ReplicaItem::documentSize() const {
    if (m_node.isFolder()) return std::nullopt;
    return m_node.size;
}

std::optional<Date> ReplicaItem::creationDate() const { return fromNanoseconds(m_node.created); }

std::optional<Date> ReplicaItem::contentModificationDate() const {
    return fromNanoseconds(m_node.modified);
}

FileSystemFlags ReplicaItem::fileSystemFlags() const {
    FileSystemFlags flags = FileSystemFlags::userReadable | FileSystemFlags::userWritable;
    // Every folder gets the execute flag; a file gets it only when the node says executable.
    if (m_node.isFolder() || m_node.executable()) flags = flags | FileSystemFlags::userExecutable;
    return flags;
}

}  // namespace tidora::FileProvider
