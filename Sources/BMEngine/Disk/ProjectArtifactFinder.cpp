/*
 * Walks each root in turn and prunes by depth, exclusions, the home folder's top-level names,
 * ".git", hidden and bundle-like folders. A folder named in kinds() with one of its markers in the
 * parent becomes a candidate. git is then asked, through repositoryRoot and hasTrackedFiles,
 * whether the folder is source. A candidate that is not source is reported with its parent's
 * lastTouched date and never entered.
 */
#include "BMEngine/Disk/ProjectArtifactFinder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "BMCoding/PathText.h"
#include "BMCoding/Unicode.h"
#include "BMEngine/Disk/DiskPaths.h"
#include "BMEngine/Scan/FileWalker.h"
#include "BMPlatform/Directory.h"

namespace tidora {

namespace {

bool hasOpaqueSuffix(std::string_view name) {
    for (const std::string_view suffix : ProjectArtifactFinder::opaqueSuffixes) {
        if (Unicode::hasSuffix(name, suffix)) return true;
    }
    return false;
}

}  // namespace

const std::map<std::string, ProjectArtifactFinder::Kind, std::less<>>&
ProjectArtifactFinder::kinds() {
    // A function-local static, so it is built on first use and only once even when several threads
    // ask first together. "build" counts only beside build.gradle or build.gradle.kts, so another
    // tool's build folder is not taken.
    static const std::map<std::string, Kind, std::less<>> table{
        {"node_modules", {"npm packages", {"package.json"}}},
        {".next", {"Next.js cache", {"package.json"}}},
        {".nuxt", {"Nuxt cache", {"package.json"}}},
        {".turbo", {"Turborepo cache", {"turbo.json", "package.json"}}},
        {".parcel-cache", {"Parcel cache", {"package.json"}}},
        {"target", {"Rust build output", {"Cargo.toml"}}},
        {".build", {"Swift build output", {"Package.swift"}}},
        {"Pods", {"CocoaPods", {"Podfile"}}},
        {".gradle",
         {"Gradle cache",
          {"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts"}}},
        {"build", {"Gradle build output", {"build.gradle", "build.gradle.kts"}}},
        {".dart_tool", {"Dart tool cache", {"pubspec.yaml"}}},
    };
    return table;
}

// The member home is copied from the parameter before roots may move that parameter; the members'
// declaration order keeps that sequence.
ProjectArtifactFinder::ProjectArtifactFinder(std::string home,
                                             std::optional<std::vector<std::string>> roots,
                                             int maxDepth, const std::vector<std::string>& excluded,
                                             Git::Program git)
    : home(home),
      roots(roots ? std::move(*roots) : std::vector<std::string>{std::move(home)}),
      maxDepth(maxDepth),
      excluded(excluded),
      git(std::move(git)) {}

std::vector<ProjectArtifactFinder::Found> ProjectArtifactFinder::find(
    const std::function<void(const std::string&)>& onFolder) const {
    std::vector<Found> finds;
    const auto& table = kinds();
    for (const std::string& root : roots) {
        // Compared by canonical Unicode equality, so a root spelt with another normalisation of
        // the home path still gets the home folder's top-level skips.
        const bool rootIsHome = Unicode::canonicallyEqual(root, home);
        FileWalker::walk(root, [&](const FileWalker::Entry& entry) {
            using Decision = FileWalker::Decision;
            // Files are passed over and the root itself is entered; only folders below it are
            // judged.
            if (!entry.isDirectory || entry.depth == 0) return Decision::descend;
            const std::string_view name = entry.name;
            if (entry.depth <= 3 && !name.starts_with('.') && onFolder) onFolder(entry.path);
            // Example with maxDepth 2: ~/a/b is examined, but ~/a/b/c is neither examined nor
            // entered.
            if (entry.depth > maxDepth) return Decision::skipDescendants;
            if (excluded.contains(entry.path)) return Decision::skipDescendants;
            if (entry.depth == 1 && rootIsHome &&
                std::find(skippedTopLevel.begin(), skippedTopLevel.end(), name) !=
                    skippedTopLevel.end()) {
                return Decision::skipDescendants;
            }
            if (name == ".git") return Decision::skipDescendants;
            if (hasOpaqueSuffix(name)) return Decision::skipDescendants;

            if (const auto kind = table.find(name); kind != table.end()) {
                const std::string project = std::string(PathText::parent(entry.path));
                const auto present = [&](const std::string& marker) {
                    return Directory::entryExists(PathText::child(project, marker));
                };
                // Markers are looked for in the parent folder, not inside the candidate. ".turbo"
                // counts beside either turbo.json or package.json.
                const bool marked =
                    std::any_of(kind->second.markers.begin(), kind->second.markers.end(), present);
                if (marked) {
                    // A folder that is a repository of its own is somebody's source, not output.
                    if (Directory::entryExists(PathText::child(entry.path, ".git")))
                        return Decision::skipDescendants;
                    // The upward search stops at the root, so a repository whose top folder lies
                    // above the searched root is not seen.
                    const std::optional<std::string> repository =
                        Git::repositoryRoot(project, root);
                    Git::Tracked tracked = Git::Tracked::undetermined;
                    if (repository) {
                        // Example: for ~/code/app/node_modules inside the repository ~/code, git
                        // lists "app/node_modules". Empty output gives untracked, and the folder
                        // is reported with inRepository true and gitUnknown false.
                        tracked = Git::hasTrackedFiles(entry.path, *repository, git);
                        if (tracked == Git::Tracked::tracked) return Decision::skipDescendants;
                    }
                    // gitUnknown is set only inside a repository when git gave undetermined, which
                    // includes having no git program at all.
                    finds.push_back(
                        Found{entry.path, project, kind->second.label, lastTouched(project),
                              repository.has_value(),
                              repository.has_value() && tracked == Git::Tracked::undetermined});
                    return Decision::skipDescendants;
                }
                // An unmarked node_modules is still never entered. Other unmarked names, such as a
                // plain target folder, are walked like any folder.
                if (name == "node_modules") return Decision::skipDescendants;
            }
            // Dotted names reach this only after the table check, so ".next" or ".gradle" are
            // examined while hidden folders are still never entered.
            if (name.starts_with('.')) return Decision::skipDescendants;
            return Decision::descend;
        });
    }
    return finds;
}

Date ProjectArtifactFinder::lastTouched(std::string_view projectFolder) {
    Date latest = distantPast;
    const std::string folder(projectFolder);
    const Directory::UniqueFd listing(Directory::openFolder(folder));
    std::vector<std::string> names;
    if (!listing.valid()) return latest;
    // A listing that fails part-way still tells about the entries read before it failed.
    Directory::listNames(listing.get(), names);
    const auto& table = kinds();
    for (const std::string& name : names) {
        // Artefact names are left out whether or not their markers exist, so a fresh install or
        // build does not make the project look recently touched.
        if (name == ".git" || name == ".DS_Store") continue;
        if (table.find(name) != table.end()) continue;
        struct stat status {};
        // With AT_SYMLINK_NOFOLLOW a link is dated by itself, not its target; an entry that
        // vanished or cannot be read is skipped.
        if (::fstatat(listing.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Example: 1,700,000,000 s and 123,456,789 ns give 1,700,000,000,123,456 µs; the part
        // below a microsecond is dropped.
        const Date modified = Date::fromMicrosecondsSince1970(
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000 +
            status.st_mtim.tv_nsec / 1000);
        if (modified > latest) latest = modified;
    }
    return latest;
}

}  // namespace tidora
