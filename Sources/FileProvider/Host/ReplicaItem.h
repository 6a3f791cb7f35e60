#pragma once
// A node of the replica as an item: the template of a creation or modification the host sends.
// An item the extension has not created yet has a local identifier ("tidora.local.<node>").

#include <string>

#include "FileProvider/Host/Node.h"
#include "FileProvider/Item.h"

namespace tidora::FileProvider {

class ReplicaItem final : public Item {
public:
    // `parentIdentifier` is the extension's identifier of the node's parent.
    ReplicaItem(Node node, std::string parentIdentifier)
        : m_node(std::move(node)), m_parent(std::move(parentIdentifier)) {}

    ItemIdentifier itemIdentifier() const override;
    ItemIdentifier parentItemIdentifier() const override { return ItemIdentifier(m_parent); }
    std::string filename() const override { return m_node.name; }
    ItemVersion itemVersion() const override { return m_node.version; }
    std::optional<ContentType> contentType() const override;
    std::optional<std::int64_t> documentSize() const override;
    std::optional<Date> creationDate() const override;
    std::optional<Date> contentModificationDate() const override;
    FileSystemFlags fileSystemFlags() const override;

private:
    Node m_node;
    std::string m_parent;
};

}  // namespace tidora::FileProvider
