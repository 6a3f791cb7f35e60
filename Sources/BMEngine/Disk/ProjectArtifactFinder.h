#pragma once
// Folders that software projects' tools recreate at will (installed packages, build output, build
// tool caches), each recognised by its name and a marker file beside it, with when its project was
// last touched and what git says of it. A folder in which git tracks any file is never reported: it
// is part of the project's source. The engine runs it for a scan that includes project artefacts.

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMCoding/Date.h"
#include "BMEngine/Disk/ExcludedFolders.h"
#include "BMEngine/Disk/Git.h"

namespace tidora {

struct ProjectArtifactFinder {
    // One kind of artefact folder.
    struct Kind {
        // Shown to the user.
        std::string label;
        // At least one must exist beside the folder (in its parent) for the folder to count.
        std::vector<std::string> markers;
    };

    struct Found {
        // The artefact folder.
        std::string path;
        // Its parent folder.
        std::string projectRoot;
        std::string label;
        // See lastTouched.
        Date projectTouched;
        // A git repository contains the project.
        bool inRepository = false;
        // The project is in a repository, but git gave no usable answer about the folder.
        bool gitUnknown = false;

        friend bool operator==(const Found&, const Found&) = default;
    };

    // Artefact folders by their exact (case-sensitive) name; built once per process.
    static const std::map<std::string, Kind, std::less<>>& kinds();
    // Never entered directly inside the home folder.
    static constexpr std::array<std::string_view, 6> skippedTopLevel{
        "Library", "Applications", "Movies", "Music", "Pictures", "Public"};
    // Name endings of folders that are documents or bundles, never entered (the large-file finder
    // skips them too).
    static constexpr std::array<std::string_view, 7> opaqueSuffixes{
        ".app",       ".photoslibrary", ".musiclibrary", ".tvlibrary",
        ".fcpbundle", ".imovielibrary", ".xcarchive"};
    // What lastTouched gives for a project with nothing of its own to date: 0001-01-01 as the
    // platform's calendar reckons it.
    static constexpr Date distantPast = Date::fromMicrosecondsSince1970(-62'135'769'600'000'000);

    // The user's home folder, absolute.
    std::string home;
    // Folders searched, absolute, in order.
    std::vector<std::string> roots;
    // The deepest level at which a folder is examined; a root's direct entries are level 1.
    int maxDepth = 0;
    ExcludedFolders excluded;
    // How git is asked: the installed program and its time-out, unless a test says otherwise.
    Git::Program git;

    // Absent roots mean the home folder alone.
    ProjectArtifactFinder(std::string home, std::optional<std::vector<std::string>> roots,
                          int maxDepth, const std::vector<std::string>& excluded,
                          Git::Program git = Git::Program::standard());

    // Walks each root in turn; returns the artefact folders in the order they were met. `onFolder`,
    // when given, is called on the caller's thread with each folder of levels 1 to 3 whose name
    // does not begin with "." (also for one that is then skipped). Synchronous (git runs once per
    // candidate inside a repository, each run at most the program's time-out); never fails.
    std::vector<Found> find(const std::function<void(const std::string&)>& onFolder = {}) const;

    // The latest modification of the entries directly inside the project folder, leaving out
    // artefact folders, ".git" and ".DS_Store" (links are not followed); distantPast when there is
    // none or the folder cannot be listed.
    static Date lastTouched(std::string_view projectFolder);
};

}  // namespace tidora
