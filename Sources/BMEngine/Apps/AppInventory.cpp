/*
 * Finds installed application bundles and describes them for listing and lookup. bundlePaths walks
 * each root, plus one level of subfolders, for .app names in sorted order, and drops duplicates
 * that resolve to the same real path. list describes those paths on up to eight threads, keeps the
 * results in path order and sorts them by name. find treats what a user typed as a path first,
 * then as a bundle id, then as a name. describeBundle reads Info.plist through libplist, picks a
 * display name and sets flags and any reason the app cannot be uninstalled.
 */
#include "BMEngine/Apps/AppInventory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <plist/plist.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "BMCoding/PathText.h"
#include "BMCoding/Unicode.h"
#include "BMEngine/Apps/FolderListing.h"
#include "BMEngine/Scan/DirectorySizer.h"
#include "BMPlatform/AppMetadata.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/HomeFolder.h"
#include "BMProtocol/BMConstants.h"
#include "BMProtocol/BMError.h"

namespace tidora {

namespace {

// This caps the worker threads in list, however many bundles there are.
constexpr std::size_t maxConcurrentDescriptions = 8;
// An Info.plist is a few kilobytes; a larger file is not read as one.
constexpr std::streamsize maxInfoPlistBytes = 8 * 1024 * 1024;

// The texts of a bundle's info dictionary that the inventory reads. A value that is not a text, or
// not valid UTF-8, counts as missing.
struct InfoDictionary {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> displayName;
    std::optional<std::string> name;
    std::optional<std::string> shortVersion;
};

// A value is returned only for a string node. The copy from plist_get_string_val is freed with
// std::free once it is in a std::string. Text that is not valid UTF-8 becomes absent.
std::optional<std::string> stringValue(plist_t dictionary, const char* key) {
    const plist_t node = plist_dict_get_item(dictionary, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    char* value = nullptr;
    plist_get_string_val(node, &value);
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    std::free(value);
    if (!Unicode::isValidUTF8(text)) return std::nullopt;
    return text;
}

// Contents/Info.plist, XML or binary; a bundle without a readable one has an empty dictionary.
InfoDictionary readInfoDictionary(const std::string& bundlePath) {
    InfoDictionary info;
    // The file is opened at its end (ios::ate), so tellg gives its size before anything is read.
    std::ifstream file(bundlePath + "/Contents/Info.plist", std::ios::binary | std::ios::ate);
    if (!file) return info;
    const std::streamsize size = file.tellg();
    // An empty file or one over the size cap gives an empty dictionary without reading.
    if (size <= 0 || size > maxInfoPlistBytes) return info;
    std::string data(static_cast<std::size_t>(size), '\0');
    file.seekg(0);
    if (!file.read(data.data(), size)) return info;
    plist_t root = nullptr;
    // A parse failure leaves root null, which gives an empty dictionary.
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
    if (root == nullptr) return info;
    // The owner frees root on every return below, including when the root is not a dictionary.
    const std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
    if (plist_get_node_type(root) != PLIST_DICT) return info;
    info.bundleIdentifier = stringValue(root, "CFBundleIdentifier");
    info.displayName = stringValue(root, "CFBundleDisplayName");
    info.name = stringValue(root, "CFBundleName");
    info.shortVersion = stringValue(root, "CFBundleShortVersionString");
    return info;
}

std::optional<InstalledApp> describeBundle(const std::string& path, bool includeSize,
                                           const std::set<std::string>& running,
                                           int measureThreads) {
    // A path that is not valid UTF-8, or is not a folder, describes no app.
    if (!Unicode::isValidUTF8(path) || !Directory::isFolder(path)) return std::nullopt;
    InfoDictionary info = readInfoDictionary(path);
    // An empty identifier identifies nothing: it is treated as none.
    if (info.bundleIdentifier && info.bundleIdentifier->empty()) info.bundleIdentifier.reset();

    InstalledApp app;
    app.bundleID = info.bundleIdentifier;
    // The name is chosen in order: a non-empty display name, then a non-empty bundle name, then
    // the name FolderListing derives from the path.
    if (info.displayName && !info.displayName->empty()) {
        app.name = *info.displayName;
    } else if (info.name && !info.name->empty()) {
        app.name = *info.name;
    } else {
        app.name = FolderListing::fileNameWithoutExtension(path);
    }
    app.version = info.shortVersion;
    app.path = path;
    // The sizer gets the trimmed path and the given thread count: list passes 1 and describe
    // passes 0.
    if (includeSize)
        app.sizeBytes =
            DirectorySizer::measure(std::string(PathText::trimmed(path)), measureThreads).bytes;
    app.lastUsed = AppInventory::lastUsedDate(path);
    app.teamID = AppInventory::teamIdentifier(path);
    app.isAppStore = Directory::targetExists(path + "/Contents/_MASReceipt/receipt");
    // The id is lowercased once, and the Apple prefix, running-set and own-app checks all use that
    // form. So "COM.Apple.Foo" counts as Apple, and running must hold lowercased ids.
    const std::optional<std::string> lowerID =
        app.bundleID ? std::optional(Unicode::lowercased(*app.bundleID)) : std::nullopt;
    app.isApple = lowerID && lowerID->starts_with("com.apple.");
    app.isRunning = lowerID && running.contains(*lowerID);

    // The first matching blocker wins: own app, then Apple, then not writable (only with an id),
    // then no id. An app with no id always gets the last message, even when it is not writable.
    if (lowerID && *lowerID == BMConstants::appBundleIdentifier) {
        app.uninstallBlocker =
            "Tidora cannot uninstall itself. Quit it and drag it to the Trash in Finder.";
    } else if (app.isApple) {
        app.uninstallBlocker = "Apple apps are part of macOS and cannot be removed.";
    } else if (app.bundleID && !AppInventory::isWritable(path)) {
        app.uninstallBlocker =
            "The app is owned by another user or root (e.g. App Store or installer package). "
            "Removing it needs "
            "admin rights, which Tidora does not have yet \u2014 drag it to the Trash in Finder.";
    } else if (!app.bundleID) {
        app.uninstallBlocker =
            "The app has no bundle identifier; its leftovers cannot be identified safely.";
    }
    // An app can be uninstalled exactly when no blocker was set.
    app.canUninstall = !app.uninstallBlocker;
    return app;
}

// For example, {"a", "b"} with ", " gives "a, b".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

}  // namespace

// There are two roots, the system Applications folder and the user's, searched in that order.
AppInventory AppInventory::standard(const std::string& home) {
    return AppInventory({"/Applications", home + "/Applications"});
}

std::vector<std::string> AppInventory::bundlePaths() const {
    std::vector<std::string> candidates;
    for (const auto& root : roots) {
        auto names = FolderListing::names(root);
        // A root that cannot be listed is skipped. Sorting makes the candidate order, and so which
        // duplicate survives, independent of listing order.
        if (!names) continue;
        FolderListing::sortPlain(*names);
        for (const auto& name : *names) {
            // Hidden names are skipped only at the top level; the inner loop takes any name ending
            // in .app.
            if (name.starts_with('.')) continue;
            const std::string path = root + "/" + name;
            // A top-level .app name is taken without checking that it is a folder; describeBundle
            // later drops non-folders.
            if (name.ends_with(".app")) {
                candidates.push_back(path);
                continue;
            }
            // Other folders are searched one level deep only, for example
            // /Applications/Utilities/X.app.
            if (!Directory::isFolder(path)) continue;
            auto inner = FolderListing::names(path);
            if (!inner) continue;
            FolderListing::sortPlain(*inner);
            for (const auto& innerName : *inner) {
                if (innerName.ends_with(".app")) candidates.push_back(path + "/" + innerName);
            }
        }
    }

    std::vector<std::string> out;
    std::set<std::string> seen;
    for (auto& candidate : candidates) {
        std::string key = candidate;
        // realpath resolves symlinks, so two paths to one bundle count once. The first path in
        // walk order is kept as given. A path that cannot be resolved is its own key.
        if (char* resolved = ::realpath(candidate.c_str(), nullptr)) {
            key = resolved;
            std::free(resolved);
        }
        if (seen.insert(std::move(key)).second) out.push_back(std::move(candidate));
    }
    return out;
}

std::vector<InstalledApp> AppInventory::list(const AppListOptions& options,
                                             const std::set<std::string>& running) const {
    const std::vector<std::string> paths = bundlePaths();
    // There is one slot per path, so each worker writes only the indexes it was handed, with no
    // lock.
    std::vector<std::optional<InstalledApp>> described(paths.size());
    std::atomic<std::size_t> next{0};
    // Each worker takes the next path in order until none is left; with eight workers, at most
    // eight bundles are described (and measured, on the worker's own thread) at once.
    const auto work = [&] {
        // The atomic next++ hands each index to exactly one worker.
        for (std::size_t i = next++; i < paths.size(); i = next++) {
            try {
                described[i] = describeBundle(paths[i], options.includeSizes, running, 1);
            } catch (const std::exception&) {
                // A bundle whose description throws leaves its slot empty and is left out of the
                // list.
                described[i].reset();
            }
        }
    };
    // For example, 3 paths give 3 workers, and 20 give 8. With 0 or 1 paths the caller's thread
    // does the work.
    const std::size_t workers = std::min(maxConcurrentDescriptions, paths.size());
    if (workers <= 1) {
        work();
    } else {
        std::vector<std::jthread> threads;
        threads.reserve(workers);
        try {
            // The jthreads join when threads is destroyed at the end of this block, so described
            // is complete before gathering. If a start fails, the caller's thread shares next with
            // the threads already running.
            for (std::size_t i = 0; i < workers; ++i) threads.emplace_back(work);
        } catch (const std::system_error&) {
            // No thread to be had: the caller's own thread takes what is left.
            work();
        }
    }

    // Gathered in path order, not finishing order, so that equal names keep an order that does not
    // depend on thread timing.
    std::vector<InstalledApp> apps;
    for (auto& app : described) {
        if (!app) continue;
        // Apple apps are filtered only after description, because isApple comes from the bundle id
        // read there.
        if (app->isApple && !options.includeApple) continue;
        apps.push_back(std::move(*app));
    }
    sortByName(apps);
    return apps;
}

std::optional<InstalledApp> AppInventory::describe(const std::string& path, bool includeSize,
                                                   const std::set<std::string>& running) {
    return describeBundle(path, includeSize, running, 0);
}

InstalledApp AppInventory::find(const std::string& userText,
                                const std::set<std::string>& running) const {
    // Only tabs and space separators are trimmed, so a line break stays part of the text.
    const std::string text = Unicode::trimmed(userText, Unicode::Blanks::tabAndSpaceSeparators);

    // The path form is text ending in .app and starting with / or ~; anything else is matched by
    // id or name.
    if (text.ends_with(".app") && (text.starts_with('/') || text.starts_with('~'))) {
        std::optional<std::string> path = text;
        if (text.starts_with('~')) {
            try {
                // If the tilde cannot be expanded, the path becomes absent and the text is
                // reported as not found.
                path = PathText::expandingTilde(text, HomeFolder::path(), HomeFolder::ofUser);
            } catch (const std::runtime_error&) {
                path.reset();
            }
        }
        if (path && Directory::targetExists(*path)) {
            // A path that exists but cannot be described as a bundle folder also ends in
            // appNotFound.
            if (auto app = describe(*path, true, running)) return std::move(*app);
        }
        throw BMError(BMErrorCode::appNotFound, "No application at " + text);
    }

    // Apple apps are included so they can be found; sizes are skipped because only the chosen
    // match is measured.
    const std::vector<InstalledApp> apps =
        list({.includeSizes = false, .includeApple = true}, running);
    // Matching uses foldedKey (NFC then lowercase), so "SAFARI" matches "Safari" in either
    // composed or decomposed form.
    const std::string query = Unicode::foldedKey(text);
    std::vector<const InstalledApp*> matches;
    for (const auto& app : apps) {
        // Bundle-id matches take precedence: names and folder names are tried only when no id
        // matches.
        if (app.bundleID && Unicode::foldedKey(*app.bundleID) == query) matches.push_back(&app);
    }
    if (matches.empty()) {
        for (const auto& app : apps) {
            if (Unicode::foldedKey(app.name) == query ||
                Unicode::foldedKey(FolderListing::fileNameWithoutExtension(app.path)) == query) {
                matches.push_back(&app);
            }
        }
    }
    if (matches.empty()) {
        std::vector<std::string> close;
        for (const auto& app : apps) {
            // Up to five suggestions are given, in name order, from apps whose folded name
            // contains the query. An empty query gives none.
            if (close.size() == 5) break;
            if (!query.empty() && Unicode::foldedKey(app.name).find(query) != std::string::npos)
                close.push_back(app.name);
        }
        std::string message = "No installed app matches '" + text + "'.";
        if (!close.empty()) message += " Did you mean: " + joined(close, ", ") + "?";
        throw BMError(BMErrorCode::appNotFound, message);
    }
    if (matches.size() == 1) {
        // A single match is described again with its size. If that fails, the unsized entry from
        // the listing is returned.
        if (auto app = describe(matches.front()->path, true, running)) return std::move(*app);
        return *matches.front();
    }
    std::vector<std::string> entries;
    for (const auto* app : matches) {
        // Each ambiguous match shows its name, its id (or "?") and its path, so the user can pick
        // by id or path.
        entries.push_back(app->name + " (" + app->bundleID.value_or("?") + ") at " + app->path);
    }
    throw BMError(BMErrorCode::ambiguousApp, "Several apps match '" + text +
                                                 "': " + joined(entries, "; ") +
                                                 ". Use the bundle id or path.");
}

std::optional<Date> AppInventory::lastUsedDate(const std::string& path) {
    return AppMetadata::lastUsedDate(path);
}

std::optional<std::string> AppInventory::teamIdentifier(const std::string& path) {
    return AppMetadata::teamIdentifier(path);
}

bool AppInventory::isWritable(const std::string& path) {
    // Both the bundle and its parent folder must be writable. A path without a "/" after trimming
    // has no parent to check and counts as not writable.
    if (::access(path.c_str(), W_OK) != 0) return false;
    if (PathText::trimmed(path).find('/') == std::string_view::npos) return false;
    return ::access(std::string(PathText::parent(path)).c_str(), W_OK) == 0;
}

}  // namespace tidora
