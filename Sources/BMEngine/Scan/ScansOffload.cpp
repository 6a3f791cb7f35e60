// The cloud offload plan: files and folders the user picked to move to the cloud drive.

#include "BMEngine/Scan/Scans.h"

#include <sys/stat.h>

#include <algorithm>

#include "BMCoding/PathText.h"
#include "BMCoding/Unicode.h"
#include "BMEngine/Rules/BuiltinRules.h"
#include "BMEngine/Scan/DirectorySizer.h"
#include "BMProtocol/BMError.h"

namespace tidora {

namespace {

// The cap on picked paths: a list of 1 to 500 is accepted, while an empty list or one of 501 fails
// before any path is evaluated.
constexpr std::size_t maxOffloadPaths = 500;

}  // namespace

CleanPlan Scans::cloudOffloadPlan(const std::vector<std::string>& paths) {
    // Read before the checks, so the stored plan's start time covers evaluating and measuring
    // every pick.
    const Date startedAt = m_with.clock();
    if (paths.empty() || paths.size() > maxOffloadPaths) {
        throw BMError(BMErrorCode::invalidRequest, "Pick between 1 and 500 files or folders");
    }
    std::vector<PlanItem> items;
    std::vector<SkipNote> skipped;
    std::set<std::string> taken;
    for (const std::string& path : paths) {
        const PathVerdict verdict = m_with.safety.evaluate(path);
        // A refused path is skipped with the guard's reason, or "denied" when it gives none; an
        // allowed verdict with no canonical path is skipped too, because every later step works on
        // the canonical form.
        if (!verdict.isAllowed() || !verdict.canonicalPath) {
            skipped.push_back(SkipNote{
                path,
                "Blocked by safety rules: " +
                    (verdict.reason ? std::string(verdict.reason->raw()) : std::string("denied"))});
            continue;
        }
        if (verdict.isSymlink) {
            skipped.push_back(SkipNote{path, "Links are not moved to the cloud"});
            continue;
        }
        const std::string& canonical = *verdict.canonicalPath;
        // Repeats are compared on the lowercased canonical path, so two picks naming one file give
        // one item; a repeat is dropped without a skip note.
        if (!taken.insert(Unicode::lowercased(canonical)).second) continue;
        struct stat info {};
        // A path that is gone since the safety check becomes "Not found" rather than failing the
        // plan.
        if (::lstat(canonical.c_str(), &info) != 0) {
            skipped.push_back(SkipNote{path, "Not found"});
            continue;
        }
        std::int64_t size = info.st_size;
        std::int64_t files = 1;
        // A folder's size and file count come from measuring its tree; anything else counts as one
        // file of its own size.
        if (S_ISDIR(info.st_mode)) {
            const SizeInfo measured = DirectorySizer::measure(canonical);
            size = measured.bytes;
            files = measured.files;
        }
        // Only whole seconds of the modification time are kept: 12 seconds becomes 12,000,000
        // microseconds.
        items.push_back(PlanItem{
            .id = Scanner::itemID(canonical),
            .path = canonical,
            .name = std::string(PathText::lastComponent(canonical)),
            .ruleID = BuiltinRules::userFilesRuleID,
            .category = CleanCategory::userFiles,
            .tier = CleanTier::review,
            .autonomy = Autonomy::confirm,
            .scope = ItemScope::whole,
            .sizeBytes = size,
            .fileCount = files,
            .lastModified =
                Date::fromMicrosecondsSince1970(std::int64_t{info.st_mtim.tv_sec} * 1'000'000),
            .regenerable = false,
            .isSymlink = false,
            .defaultAction = ItemAction::cloud,
            .selected = true,
            .reason = "You picked it to move to tdDrive",
        });
    }
    // Largest first; stable, so items of equal size keep the order they were picked in.
    std::stable_sort(items.begin(), items.end(), [](const PlanItem& a, const PlanItem& b) {
        return a.sizeBytes > b.sizeBytes;
    });
    return m_with.plans.add(std::move(items), std::move(skipped), startedAt);
}

}  // namespace tidora
