/*
 * Walks the home folder once and filters its files by allocated size, age and name. Only the
 * `limit` best finds are held, in a heap ordered by ranksBefore. Folders are pruned by the user's
 * exclusions, the top-level and any-level name lists, hidden names and bundle-like suffixes. After
 * the walk the heap is sorted into the returned order.
 */
#include "BMEngine/Disk/LargeFileFinder.h"

#include <algorithm>
#include <utility>

#include "BMCoding/Unicode.h"
#include "BMEngine/Disk/ProjectArtifactFinder.h"
#include "BMEngine/Scan/FileWalker.h"

namespace tidora {

namespace {

template <std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// True when the name ends with any of the project finder's bundle suffixes, so both finders leave
// the same bundle-like folders unentered.
bool hasOpaqueSuffix(std::string_view name) {
    for (const std::string_view suffix : ProjectArtifactFinder::opaqueSuffixes) {
        if (Unicode::hasSuffix(name, suffix)) return true;
    }
    return false;
}

// A find with its place in the walk, so that equal sizes keep the walk's order.
struct Ranked {
    LargeFileFinder::Found found;
    std::uint64_t order = 0;
};

// Largest first, then earlier in the walk.
bool ranksBefore(const Ranked& a, const Ranked& b) {
    if (a.found.sizeBytes != b.found.sizeBytes) return a.found.sizeBytes > b.found.sizeBytes;
    return a.order < b.order;
}

}  // namespace

LargeFileFinder::LargeFileFinder(std::string home, std::int64_t minBytes,
                                 std::optional<std::int64_t> minAgeDays, std::int64_t limit,
                                 const std::vector<std::string>& excluded)
    : home(std::move(home)),
      minBytes(std::max<std::int64_t>(minBytes, 1)),
      minAgeDays(minAgeDays),
      limit(std::max<std::int64_t>(limit, 0)),
      excluded(excluded) {}

std::vector<LargeFileFinder::Found> LargeFileFinder::find(
    Date now, const std::function<void(const std::string&)>& onFolder) const {
    std::optional<Date> cutOff;
    // Example: minAgeDays 30 puts the cut-off 2,592,000 seconds before now. A file modified later
    // than that is skipped, and one modified exactly at it is kept.
    if (minAgeDays) cutOff = now.addingSeconds(-static_cast<double>(*minAgeDays) * 86'400.0);
    const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));

    // The `kept` best finds so far, as a heap with the worst of them on top, so that the walk never
    // holds more.
    std::vector<Ranked> best;
    // Advances only for files that pass every filter. Because it always grows, it breaks each size
    // tie in favour of the earlier find.
    std::uint64_t order = 0;

    FileWalker::walk(home, [&](const FileWalker::Entry& entry) {
        if (entry.depth == 0) return FileWalker::Decision::descend;
        if (!entry.isDirectory) {
            if (entry.isSymlink || entry.name.starts_with('.'))
                return FileWalker::Decision::descend;
            if (entry.allocatedBytes < minBytes) return FileWalker::Decision::descend;
            if (cutOff && entry.modified > *cutOff) return FileWalker::Decision::descend;
            Ranked candidate{Found{entry.path, entry.allocatedBytes, entry.modified}, order++};
            // Until `kept` finds are held, each candidate joins the heap. After that, a candidate
            // must rank before the worst kept find at the front; the worst is then popped to the
            // back, overwritten and the heap restored. Example with kept 2 holding 5 GB and 3 GB:
            // a later 3 GB file loses the tie on order and is dropped, while a 4 GB file replaces
            // the 3 GB one. The `kept > 0` test keeps front() from being read when kept is 0.
            if (best.size() < kept) {
                best.push_back(std::move(candidate));
                std::push_heap(best.begin(), best.end(), ranksBefore);
            } else if (kept > 0 && ranksBefore(candidate, best.front())) {
                std::pop_heap(best.begin(), best.end(), ranksBefore);
                best.back() = std::move(candidate);
                std::push_heap(best.begin(), best.end(), ranksBefore);
            }
            return FileWalker::Decision::descend;
        }
        // Reported before any skip test, so progress also names folders that are then excluded or
        // passed over.
        if (entry.depth <= 3 && !entry.name.starts_with('.') && onFolder) onFolder(entry.path);
        if (excluded.contains(entry.path)) return FileWalker::Decision::skipDescendants;
        if (entry.depth == 1 && isOneOf(entry.name, skippedTopLevel))
            return FileWalker::Decision::skipDescendants;
        if (entry.name.starts_with('.')) return FileWalker::Decision::skipDescendants;
        if (isOneOf(entry.name, skippedFolders)) return FileWalker::Decision::skipDescendants;
        if (hasOpaqueSuffix(entry.name)) return FileWalker::Decision::skipDescendants;
        return FileWalker::Decision::descend;
    });

    // The heap is only partly ordered; sorting with the same ranking gives largest first, with
    // equal sizes in walk order.
    std::sort(best.begin(), best.end(), ranksBefore);
    std::vector<Found> finds;
    finds.reserve(best.size());
    for (Ranked& r : best) finds.push_back(std::move(r.found));
    return finds;
}

}  // namespace tidora
