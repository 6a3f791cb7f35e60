#pragma once
// `tidora apps`: the installed applications the agent finds, optionally only those not opened for
// a number of days, sorted by name (the agent's order), size or last use, as a table or JSON.
// Changes nothing.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMCoding/Date.h"
#include "BMCoding/RawEnum.h"
#include "BMProtocol/InstalledApp.h"
#include "tidora/GlobalOptions.h"

namespace tidora {

struct Apps {
    struct SortCases {
        enum Value : int { name, size, lastUsed };
        static constexpr std::array<std::string_view, 3> raws{"name", "size", "last-used"};
        static constexpr std::string_view typeName = "Sort";
    };
    using Sort = RawEnum<SortCases>;

    GlobalOptions options;
    Sort sort = Sort::name;
    std::optional<std::int64_t> unusedDays;
    bool noSizes = false;
    bool apple = false;

    static CLI::App* configure(CLI::App& root, Apps& command);
    int run() const;

    // The applications to list, in order. With unusedDays d: only those not running whose last use
    // (the distant past when unknown) lies strictly before now - d days. Then sorted stably: name
    // keeps the agent's order; size puts larger first (no size counts as 0); last-used puts earlier
    // first (no record counts as the distant past).
    static std::vector<InstalledApp> arrange(std::vector<InstalledApp> apps, Sort sort,
                                             std::optional<std::int64_t> unusedDays, Date now);

    // The table: header, one row per application, an empty line and the footer ("<n> apps" and,
    // when sizes were asked for, " · <total>").
    static std::string header();
    static std::string row(const InstalledApp& app);
    static std::string footer(const std::vector<InstalledApp>& apps, bool withSizes);
};

}  // namespace tidora
