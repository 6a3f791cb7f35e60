/*
 * Cuts and renders a measured folder. shown trims the children list to at most max(top, 1), and
 * lines prints up to that many children, each with a size column, a bar and a label. bar scales a
 * child's share of its parent's size to 30 blocks.
 */
#include "TidoraClient/Usage.h"

#include <algorithm>
#include <cmath>

#include "BMCoding/ByteCount.h"
#include "TidoraClient/Format.h"

namespace tidora::client::Usage {

namespace {

constexpr int barWidth = 30;

std::size_t shownCount(std::int64_t top) {
    // A top of 0 or below still shows one child.
    return static_cast<std::size_t>(std::max<std::int64_t>(top, 1));
}

}  // namespace

UsageNode shown(const UsageNode& node, std::int64_t top) {
    UsageNode cut = node;
    // resize drops the tail of the list and keeps the agent's order for the rest.
    if (cut.children && cut.children->size() > shownCount(top))
        cut.children->resize(shownCount(top));
    return cut;
}

std::vector<std::string> lines(const UsageNode& node, std::int64_t top) {
    std::vector<std::string> out{Format::shownPath(node.path) + "  " +
                                     ByteCount::format(node.sizeBytes) + "  (" +
                                     std::to_string(node.fileCount) + " files)",
                                 ""};
    // A protected folder gets only the note, even when it carries children.
    if (node.isProtected) {
        out.emplace_back("  protected \u2014 contents are not listed");
        return out;
    }
    const std::vector<UsageNode> none;
    // A missing children list is treated as an empty one, so no rows and no "more" line follow.
    const std::vector<UsageNode>& children = node.children ? *node.children : none;
    const std::size_t shown = std::min(children.size(), shownCount(top));
    for (std::size_t i = 0; i < shown; ++i) {
        const UsageNode& child = children[i];
        std::string label = child.name;
        if (child.isDirectory) label += "/";
        if (child.isProtected) label += "  (protected)";
        // Each bar is measured against the parent node's size, not against the sum of the children
        // shown.
        out.push_back("  " + Format::sizeColumn(child.sizeBytes) + "  " +
                      Format::padRight(bar(child.sizeBytes, node.sizeBytes), barWidth) + "  " +
                      label);
    }
    if (children.size() > shown)
        out.push_back("  \u2026 " + std::to_string(children.size() - shown) + " more");
    return out;
}

std::string bar(std::int64_t childBytes, std::int64_t totalBytes) {
    if (totalBytes < 1) return {};
    // For example, a child of 250 bytes in a total of 1,000 gives 30 × 0.25 = 7.5, which rounds to
    // 8 blocks.
    const double share =
        barWidth * static_cast<double>(childBytes) / static_cast<double>(totalBytes);
    // A child the agent reports larger than its folder, or below zero, still fits the column.
    const auto blocks =
        static_cast<int>(std::clamp(std::round(share), 0.0, static_cast<double>(barWidth)));
    std::string text;
    for (int i = 0; i < blocks; ++i) text += "\u2588";
    return text;
}

}  // namespace tidora::client::Usage
