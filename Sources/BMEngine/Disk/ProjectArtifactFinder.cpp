#include "BMEngine/Disk/ProjectArtifactFinder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "BMCoding/Unicode.h"
#include "BMEngine/Disk/DiskPaths.h"
#include "BMEngine/Scan/FileWalker.h"
#include "BMPlatform/FileSteps.h"

namespace tidora {

namespace {

// The folder holding a walked entry: its path without the last component.
std::string parentOf(const FileWalker::Entry& entry) {
    std::string_view path = entry.path;
    path.remove_suffix(std::min(path.size(), entry.name.size()));
    if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

bool hasOpaqueSuffix(std::string_view name) {
    for (const std::string_view suffix : ProjectArtifactFinder::opaqueSuffixes) {
        if (Unicode::hasSuffix(name, suffix)) return true;
    }
    return false;
}

}  // namespace

const std::map<std::string, ProjectArtifactFinder::Kind, std::less<>>& ProjectArtifactFinder::kinds() {
    static const std::map<std::string, Kind, std::less<>> table{
        {"node_modules", {"npm packages", {"package.json"}}},
        {".next", {"Next.js cache", {"package.json"}}},
        {".nuxt", {"Nuxt cache", {"package.json"}}},
        {".turbo", {"Turborepo cache", {"turbo.json", "package.json"}}},
        {".parcel-cache", {"Parcel cache", {"package.json"}}},
        {"target", {"Rust build output", {"Cargo.toml"}}},
        {".build", {"Swift build output", {"Package.swift"}}},
        {"Pods", {"CocoaPods", {"Podfile"}}},
        {".gradle", {"Gradle cache", {"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts"}}},
        {"build", {"Gradle build output", {"build.gradle", "build.gradle.kts"}}},
        {".dart_tool", {"Dart tool cache", {"pubspec.yaml"}}},
    };
    return table;
}

ProjectArtifactFinder::ProjectArtifactFinder(std::string home, std::optional<std::vector<std::string>> roots,
                                             int maxDepth, const std::vector<std::string>& excluded, Git::Program git)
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
        const bool rootIsHome = Unicode::canonicallyEqual(root, home);
        FileWalker::walk(root, [&](const FileWalker::Entry& entry) {
            using Decision = FileWalker::Decision;
            if (!entry.isDirectory || entry.depth == 0) return Decision::descend;
            const std::string_view name = entry.name;
            if (entry.depth <= 3 && !name.starts_with('.') && onFolder) onFolder(entry.path);
            if (entry.depth > maxDepth) return Decision::skipDescendants;
            if (excluded.contains(entry.path)) return Decision::skipDescendants;
            if (entry.depth == 1 && rootIsHome &&
                std::find(skippedTopLevel.begin(), skippedTopLevel.end(), name) != skippedTopLevel.end()) {
                return Decision::skipDescendants;
            }
            if (name == ".git") return Decision::skipDescendants;
            if (hasOpaqueSuffix(name)) return Decision::skipDescendants;

            if (const auto kind = table.find(name); kind != table.end()) {
                const std::string project = parentOf(entry);
                const auto present = [&](const std::string& marker) {
                    return FileSteps::exists(DiskPaths::child(project, marker));
                };
                const bool marked = std::any_of(kind->second.markers.begin(), kind->second.markers.end(), present);
                if (marked) {
                    // A folder that is a repository of its own is somebody's source, not output.
                    if (FileSteps::exists(DiskPaths::child(entry.path, ".git"))) return Decision::skipDescendants;
                    const std::optional<std::string> repository = Git::repositoryRoot(project, root);
                    Git::Tracked tracked = Git::Tracked::undetermined;
                    if (repository) {
                        tracked = Git::hasTrackedFiles(entry.path, *repository, git);
                        if (tracked == Git::Tracked::tracked) return Decision::skipDescendants;
                    }
                    finds.push_back(Found{entry.path, project, kind->second.label, lastTouched(project),
                                          repository.has_value(),
                                          repository.has_value() && tracked == Git::Tracked::undetermined});
                    return Decision::skipDescendants;
                }
                if (name == "node_modules") return Decision::skipDescendants;
            }
            if (name.starts_with('.')) return Decision::skipDescendants;
            return Decision::descend;
        });
    }
    return finds;
}

Date ProjectArtifactFinder::lastTouched(std::string_view projectFolder) {
    Date latest = distantPast;
    const std::string folder(projectFolder);
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return latest;
    const auto& table = kinds();
    while (const dirent* item = ::readdir(listing)) {
        const std::string_view name = item->d_name;
        if (name == "." || name == ".." || name == ".git" || name == ".DS_Store") continue;
        if (table.find(name) != table.end()) continue;
        struct stat status {};
        if (::fstatat(::dirfd(listing), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const Date modified = Date::fromMicrosecondsSince1970(static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000 +
                                                              status.st_mtim.tv_nsec / 1000);
        if (modified > latest) latest = modified;
    }
    ::closedir(listing);
    return latest;
}

}  // namespace tidora
