/*
 * Lays values out as a squarified treemap and turns a folder's entries into drawable tiles. layout
 * scales the values to areas that fill the bounds, grows a row while adding the next area does not
 * worsen its worst aspect ratio, and hands each finished row to place, which stacks it along the
 * shorter side and returns the space left for the next row. Treemap::tiles keeps at most maxTiles
 * entries of positive size, lays them out, and gives each rectangle an inset frame, a colour and
 * its texts.
 */
#include "TidoraAppCore/TreemapLayout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "BMCoding/ByteCount.h"
#include "TidoraAppCore/Percent.h"

namespace tidora::app {

namespace {

// A row of the squarified layout, kept as its running sum, smallest and largest area so that
// judging one more area costs O(1).
struct RowStats {
    bool empty = true;
    double sum = 0;
    double smallest = 0;
    double largest = 0;

    // The empty flag lets the first area seed smallest and largest instead of being compared with
    // the zero defaults.
    RowStats with(double area) const {
        if (empty) return RowStats{false, area, area, area};
        return RowStats{false, sum + area, std::min(smallest, area), std::max(largest, area)};
    }
};

// The worst aspect ratio of the row's rectangles along `side`.
double worst(const RowStats& row, double side) {
    // An empty row, a zero area or a zero side counts as infinitely bad, so any row of real areas
    // compares better.
    if (!(row.sum > 0 && row.smallest > 0 && side > 0))
        return std::numeric_limits<double>::infinity();
    const double sideSquared = side * side;
    const double sumSquared = row.sum * row.sum;
    // For side 4 and areas {8, 8}: sum 16, so 16·8/256 = 0.5 and 256/(16·8) = 2, giving 2, the
    // ratio of two 4 by 2 rectangles; a lone 8 also gives 2, and a tie keeps growing the row.
    return std::max(sideSquared * row.largest / sumSquared,
                    sumSquared / (sideSquared * row.smallest));
}

bool drawable(const TreemapRect& rect) {
    return std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) &&
           std::isfinite(rect.height) && rect.width >= 0 && rect.height >= 0;
}

constexpr std::array<double, 8> folderHues{0.58, 0.48, 0.36, 0.12, 0.02, 0.83, 0.68, 0.25};

}  // namespace

// Each area's length along the side is area / thickness. For free 10 by 6 and row {12, 18}: sum
// 30, thickness 5, heights 2.4 and 3.6, leaving x + 5 with width 5 and height 6.
TreemapLayout::Placed TreemapLayout::place(std::span<const double> row, TreemapRect free) {
    double sum = 0;
    for (const double area : row) sum += area;
    Placed placed;
    placed.rects.reserve(row.size());
    if (free.width >= free.height) {
        const double thickness = sum / free.height;
        double y = free.y;
        for (const double area : row) {
            const double height = area / thickness;
            placed.rects.push_back({.x = free.x, .y = y, .width = thickness, .height = height});
            y += height;
        }
        placed.remaining = {.x = free.x + thickness,
                            .y = free.y,
                            .width = free.width - thickness,
                            .height = free.height};
    } else {
        const double thickness = sum / free.width;
        double x = free.x;
        for (const double area : row) {
            const double width = area / thickness;
            placed.rects.push_back({.x = x, .y = free.y, .width = width, .height = thickness});
            x += width;
        }
        placed.remaining = {.x = free.x,
                            .y = free.y + thickness,
                            .width = free.width,
                            .height = free.height - thickness};
    }
    return placed;
}

std::vector<TreemapRect> TreemapLayout::layout(std::span<const double> values, TreemapRect bounds) {
    if (values.empty()) return {};
    double sum = 0;
    for (const double value : values) sum += value;
    // Zero rectangles still come one per value, so callers can index the result by position.
    if (!(sum > 0 && bounds.width > 1 && bounds.height > 1))
        return std::vector<TreemapRect>(values.size());

    // Scales values so the areas sum to the bounds' area: values {1, 3} in 4 by 2 give factor 2
    // and areas {2, 6}.
    const double factor = bounds.width * bounds.height / sum;
    std::vector<double> areas;
    areas.reserve(values.size());
    for (const double value : values) areas.push_back(factor * value);

    std::vector<TreemapRect> result;
    result.reserve(values.size());
    TreemapRect free = bounds;
    std::size_t rowStart = 0;
    RowStats row;
    const auto placeRow = [&](std::size_t end) {
        Placed placed =
            place(std::span<const double>(areas).subspan(rowStart, end - rowStart), free);
        result.insert(result.end(), placed.rects.begin(), placed.rects.end());
        free = placed.remaining;
        rowStart = end;
        row = RowStats{};
    };
    // When a row closes, i does not advance: the same area is judged again, as the first of a
    // fresh row in the space left.
    for (std::size_t i = 0; i < areas.size();) {
        // The side is taken afresh after every placed row, since each row shrinks the free
        // rectangle.
        const double side = std::min(free.width, free.height);
        const RowStats candidate = row.with(areas[i]);
        // The first area of a row is always taken, so every row holds at least one area and the
        // loop always moves on.
        if (i == rowStart || worst(candidate, side) <= worst(row, side)) {
            row = candidate;
            ++i;
        } else {
            placeRow(i);
        }
    }
    // The last row never meets a worse candidate, so it is placed here.
    if (rowStart < areas.size()) placeRow(areas.size());

    for (TreemapRect& rect : result) {
        if (!drawable(rect)) rect = TreemapRect{};
    }
    return result;
}

TileColor Treemap::color(const UsageNode& node, int index) {
    // Tested before the folder case, so a protected folder is gray and gets no hue.
    if (node.isProtected) return TileColor{.systemGray = true};
    if (node.isDirectory) {
        // Hues cycle by index: index 9 takes folderHues[1].
        return TileColor{.hue = folderHues[static_cast<std::size_t>(index) % folderHues.size()],
                         .saturation = 0.45,
                         .brightness = 0.82};
    }
    return TileColor{.hue = 0.58, .saturation = 0.15, .brightness = 0.75};
}

std::vector<TreemapTile> Treemap::tiles(std::span<const UsageNode> nodes, std::int64_t total,
                                        double width, double height) {
    std::vector<const UsageNode*> kept;
    for (const UsageNode& node : nodes) {
        // The limit counts only kept entries: zero-size entries are skipped without using a slot,
        // and entries after the 80th kept one are left out.
        if (kept.size() == maxTiles) break;
        if (node.sizeBytes > 0) kept.push_back(&node);
    }
    std::vector<double> values;
    values.reserve(kept.size());
    for (const UsageNode* node : kept) values.push_back(static_cast<double>(node->sizeBytes));
    const std::vector<TreemapRect> rects =
        TreemapLayout::layout(values, {.width = width, .height = height});

    std::vector<TreemapTile> tiles;
    tiles.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const UsageNode& node = *kept[i];
        // rects has one entry per value and so one per kept node, in the same order.
        const TreemapRect& rect = rects[i];
        TreemapTile tile;
        tile.index = static_cast<int>(i);
        tile.node = &node;
        tile.frame = {.x = rect.x + 1,
                      .y = rect.y + 1,
                      .width = std::max(rect.width - 2, 0.0),
                      .height = std::max(rect.height - 2, 0.0)};
        // With total 1000 and 250 bytes the share is 0.25.
        tile.share =
            total >= 1 ? static_cast<double>(node.sizeBytes) / static_cast<double>(total) : 0;
        tile.color = color(node, tile.index);
        const std::string size = ByteCount::format(node.sizeBytes);
        tile.toolTip =
            node.name + " \u2014 " + size + " (" + std::to_string(wholePercent(tile.share)) + "%)";
        if (node.isProtected) tile.toolTip += ", protected";
        tile.accessibleLabel = node.name + ", " + size;
        // Judged on the inset frame, so the layout's rectangle must exceed 72 by 36.
        tile.showsLabel = tile.frame.width > 70 && tile.frame.height > 34;
        tile.opens = node.isDirectory && !node.isProtected;
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

}  // namespace tidora::app
