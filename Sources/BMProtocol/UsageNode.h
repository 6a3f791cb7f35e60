#pragma once
// One file or folder of the disk-usage view, with its size and, for a folder, its entries. Made by
// the disk-usage index; shown by the tool, the assistant server and the disk-usage explorer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BMCoding/Coder.h"

namespace tidora {

struct UsageNode {
    // The last component of path.
    std::string name;
    std::string path;
    // A folder's includes everything below it.
    std::int64_t sizeBytes = 0;
    // Files counted in it; 1 for a file.
    std::int64_t fileCount = 0;
    bool isDirectory = false;
    // The safety policy denies the path as protected; such a folder is sent without children.
    bool isProtected = false;
    // Absent for a file, a protected folder and an entry listed below the folder asked for; an
    // empty list for a folder in which nothing was measured. Absent and empty are different values.
    std::optional<std::vector<UsageNode>> children;

    // Each level adds two steps to the coding path ("children" and the index), so this admits about
    // 2,000 folder levels and refuses deeper data as corrupt before decoding can exhaust the stack.
    static constexpr std::size_t maxCodingDepth = 4000;

    friend bool operator==(const UsageNode&, const UsageNode&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("name", &UsageNode::name),
                         field("path", &UsageNode::path),
                         field("sizeBytes", &UsageNode::sizeBytes),
                         field("fileCount", &UsageNode::fileCount),
                         field("isDirectory", &UsageNode::isDirectory),
                         field("isProtected", &UsageNode::isProtected),
                         field("children", &UsageNode::children)};
    }
};

// Coded once, in UsageNode.cpp (see Coder.h).
extern template struct RecordCoder<UsageNode>;

}  // namespace tidora
