#pragma once
// Data left in the user's Library folder by applications that are no longer installed: every entry
// named like a bundle identifier that no installed application, no application the workspace still
// knows and no Apple component can claim. The engine scans each orphan as a target.

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tidora {

struct OrphanFinder {
    // One possible leftover of a removed application.
    struct Candidate {
        // Library folder + "/" + folder + "/" + the entry's name as listed.
        std::string path;
        // Derived from the entry's name: lower case, without a ".plist", ".savedstate" or
        // ".binarycookies" suffix.
        std::string bundleID;
        std::string label;

        friend bool operator==(const Candidate&, const Candidate&) = default;
    };

    struct Place {
        // Below the Library folder.
        std::string_view folder;
        std::string_view label;
    };

    // Searched in this order.
    static constexpr std::array<Place, 7> folders{{
        {"Application Support", "Application Support"},
        {"Containers", "Sandbox container"},
        {"Application Scripts", "Application scripts"},
        {"HTTPStorages", "HTTP storage"},
        {"WebKit", "Web data"},
        {"Preferences", "Preferences"},
        {"LaunchAgents", "Launch agent"},
    }};
    // The first components a bundle identifier may have.
    static constexpr std::array<std::string_view, 31> topLevelDomains{
        "com", "org", "net", "io", "app", "dev", "co", "me", "us",   "de", "jp",
        "ru",  "cn",  "vn",  "uk", "tv",  "ai",  "so", "sh", "info", "fr", "it",
        "nl",  "se",  "ch",  "at", "ca",  "au",  "kr", "in", "cc",
    };

    std::string home;

    explicit OrphanFinder(std::string home) : home(std::move(home)) {}

    // Every entry of the folders whose name has the form of a bundle identifier, in folder order and
    // within a folder in plain text order of the names. Reads listings only; never fails.
    std::vector<Candidate> collect() const;

    // The candidates, in the given order, that nothing installed claims. `installed` holds the
    // lower-cased identifiers of every installed application (Apple's included); `knownToLaunchServices`
    // those of the candidates' identifiers the workspace still finds.
    static std::vector<Candidate> orphans(const std::vector<Candidate>& candidates,
                                          const std::set<std::string>& installed,
                                          const std::set<std::string>& knownToLaunchServices);

    // At least three non-empty parts separated by ".", the first a known top-level domain, every
    // character an ASCII letter or digit, "-" or "_".
    static bool looksLikeBundleID(std::string_view text);
};

}  // namespace tidora
