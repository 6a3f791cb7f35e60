#pragma once
// The squarified treemap of the disk-usage screen as numbers: the layout of values into a
// rectangle, and the tiles the screen draws for a folder's entries (which entries get one, where,
// in which colour, with which texts, and which of them open). Pure functions; any thread.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "BMProtocol/UsageNode.h"

namespace tidora::app {

// Origin at the top-left corner, y growing downwards, in points.
struct TreemapRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const TreemapRect&, const TreemapRect&) = default;
};

namespace TreemapLayout {

// One rectangle per value, in the values' order, together tiling `bounds`; all zero when the
// values sum to 0 or less or `bounds` is at most 1 point wide or tall. A rectangle that rounding
// would make non-finite or negative (a huge value beside a tiny one) comes back zero instead.
// Linear in the number of values: each step of the row costs O(1).
std::vector<TreemapRect> layout(std::span<const double> values, TreemapRect bounds);

struct Placed {
    std::vector<TreemapRect> rects;
    TreemapRect remaining;
};
// One row of areas (square points) along the shorter side of `free`: a column at the left edge
// when `free` is at least as wide as tall, else a band along the top.
Placed place(std::span<const double> row, TreemapRect free);

}  // namespace TreemapLayout

// The colour of a tile: the system's gray for a protected entry, else hue, saturation and
// brightness (each 0 to 1, opacity 1).
struct TileColor {
    bool systemGray = false;
    double hue = 0;
    double saturation = 0;
    double brightness = 0;

    friend bool operator==(const TileColor&, const TileColor&) = default;
};

struct TreemapTile {
    // The entry's position among the kept entries; also its identity.
    int index = 0;
    const UsageNode* node = nullptr;
    // The layout's rectangle inset by 1 point on every side (sizes not below 0).
    TreemapRect frame;
    // sizeBytes / total; 0 when total is below 1.
    double share = 0;
    TileColor color;
    // "<name> — <size> (<percent>%)", and ", protected" for a protected entry.
    std::string toolTip;
    // "<name>, <size>".
    std::string accessibleLabel;
    // The name and size are drawn only on a frame over 70 points wide and 34 tall.
    bool showsLabel = false;
    // A folder that is not protected: a click opens it, and it is a button to assistive tools.
    bool opens = false;
};

namespace Treemap {

inline constexpr std::size_t maxTiles = 80;
inline constexpr std::string_view accessibleName = "Treemap of folder sizes";

// The tiles of `nodes` in a view of `width` by `height` points: the first 80 entries of size
// above 0, in the given order, laid out by size. The tiles point into `nodes`.
std::vector<TreemapTile> tiles(std::span<const UsageNode> nodes, std::int64_t total, double width,
                               double height);

TileColor color(const UsageNode& node, int index);

}  // namespace Treemap

}  // namespace tidora::app
