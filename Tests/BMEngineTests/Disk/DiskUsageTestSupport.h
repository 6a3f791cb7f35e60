#pragma once
// Views of a disk-usage index for the tests: every node it answers for, read through node().

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "BMEngine/Disk/DiskUsageIndex.h"
#include "SafetyGuard/SafetyGuard.h"

namespace tidora::testing {

// When the tests' indexes say they were built.
inline const Date builtAt = Date::fromMicrosecondsSince1970(1'700'000'000'000'000);

// One answered node: size, files, folder flag, protection and its children's paths as node() lists
// them (absent when it lists none).
using NodeView =
    std::tuple<std::int64_t, std::int64_t, bool, bool, std::optional<std::vector<std::string>>>;

inline NodeView view(const UsageNode& node) {
    std::optional<std::vector<std::string>> children;
    if (node.children) {
        children.emplace();
        for (const UsageNode& child : *node.children) children->push_back(child.path);
    }
    return {node.sizeBytes, node.fileCount, node.isDirectory, node.isProtected, children};
}

// Every node reachable from the root through the children lists.
inline std::map<std::string, NodeView> snapshot(const DiskUsageIndex& index,
                                                const SafetyGuard& safety) {
    std::map<std::string, NodeView> nodes;
    std::vector<std::string> pending{index.root()};
    while (!pending.empty()) {
        const std::string path = pending.back();
        pending.pop_back();
        const auto node = index.node(path, safety);
        if (!node) continue;
        nodes.emplace(path, view(*node));
        if (node->children) {
            for (const UsageNode& child : *node->children) pending.push_back(child.path);
        }
    }
    return nodes;
}

}  // namespace tidora::testing
