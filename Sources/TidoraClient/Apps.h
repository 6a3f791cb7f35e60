#pragma once
// What a client shows of the installed applications the agent finds: which of them to list in
// what order, and the table of them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMCoding/Date.h"
#include "BMCoding/RawEnum.h"
#include "BMProtocol/InstalledApp.h"

namespace tidora::client::Apps {

struct SortCases {
    enum Value : int { name, size, lastUsed };
    static constexpr std::array<std::string_view, 3> raws{"name", "size", "last-used"};
    static constexpr std::string_view typeName = "Sort";
};
using Sort = RawEnum<SortCases>;

// Whether the table's footer adds up the applications' sizes.
enum class Sizes { omitted, shown };

// The applications to list, in order. With unusedDays d: only those not running whose last use
// (the distant past when unknown) lies strictly before now - d days. Then sorted stably: name
// keeps the agent's order; size puts larger first (no size counts as 0); last-used puts earlier
// first (no record counts as the distant past).
std::vector<InstalledApp> arrange(std::vector<InstalledApp> apps, Sort sort,
                                  std::optional<std::int64_t> unusedDays, Date now);

// The table: header, one row per application, an empty line and the footer ("<n> apps" and,
// when sizes are shown, " · <total>").
std::string header();
std::string row(const InstalledApp& app);
std::string footer(const std::vector<InstalledApp>& apps, Sizes sizes);
std::vector<std::string> table(const std::vector<InstalledApp>& apps, Sizes sizes);

}  // namespace tidora::client::Apps
