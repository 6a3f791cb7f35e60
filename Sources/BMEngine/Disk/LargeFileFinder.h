#pragma once
// Big files in the user's home folder that have not changed for a while, largest first. It keeps
// out of the managed trees (Library, Applications, the Trash, hidden folders, dependency and build
// folders, git internals, bundle-like folders) and out of the user's excluded folders. The engine
// runs it for a scan that includes large files and turns each find into a scan target.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMCoding/Date.h"
#include "BMEngine/Disk/ExcludedFolders.h"

namespace tidora {

struct LargeFileFinder {
    struct Found {
        std::string path;
        // Allocated bytes, not the length: a sparse file counts by what it occupies.
        std::int64_t sizeBytes = 0;
        // Whole seconds.
        Date modified;

        friend bool operator==(const Found&, const Found&) = default;
    };

    // Not entered directly inside the home folder.
    static constexpr std::array<std::string_view, 3> skippedTopLevel{"Library", "Applications",
                                                                     ".Trash"};
    // Not entered at any level.
    static constexpr std::array<std::string_view, 5> skippedFolders{"node_modules", ".build",
                                                                    "Pods", "DerivedData", ".git"};

    // The folder searched, absolute.
    std::string home;
    // The smallest allocated size reported; at least 1.
    std::int64_t minBytes = 1;
    // Files changed within this many days before `now` are not reported; absent: no age limit.
    std::optional<std::int64_t> minAgeDays;
    // Most finds returned; 0 or more.
    std::int64_t limit = 0;
    ExcludedFolders excluded;

    // A minBytes below 1 is stored as 1, a negative limit as 0.
    LargeFileFinder(std::string home, std::int64_t minBytes, std::optional<std::int64_t> minAgeDays,
                    std::int64_t limit, const std::vector<std::string>& excluded);

    // One walk of the home folder; returns at most `limit` finds, largest first, finds of equal size
    // in the order the walk met them. Only the finds kept are held in memory. `onFolder`, when
    // given, is called on the caller's thread with each folder of levels 1 to 3 whose name does not
    // begin with "." (also for one that is then skipped). Never fails: what cannot be read is
    // passed over.
    std::vector<Found> find(Date now,
                            const std::function<void(const std::string&)>& onFolder = {}) const;
};

}  // namespace tidora
