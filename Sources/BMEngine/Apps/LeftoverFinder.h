#pragma once
// The data one installed application keeps in the user's Library folder (support files, caches,
// containers, preferences, saved state, cookies, launch agents, group containers), found by name
// for the plan that uninstalls it. The engine turns each target into a scan target.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "BMCoding/RawEnum.h"
#include "BMProtocol/InstalledApp.h"

namespace tidora {

struct LeftoverTarget {
    struct MatchCases {
        enum Value : int { bundleID, appName };
        static constexpr std::array<std::string_view, 2> raws{"bundleID", "appName"};
        static constexpr std::string_view typeName = "Match";
    };
    // How the target was recognised: by the bundle identifier (or a group container), or by name.
    using Match = RawEnum<MatchCases>;

    // Library folder + "/" + folder + "/" + the entry's name as listed.
    std::string path;
    // What kind of place it is, for the user.
    std::string label;
    // The application's identifier as it reports it, case kept.
    std::string bundleID;
    Match match;

    friend bool operator==(const LeftoverTarget&, const LeftoverTarget&) = default;
};

struct LeftoverFinder {
    struct Place {
        // Below the Library folder.
        std::string_view folder;
        std::string_view label;
    };

    // Searched by bundle identifier, in this order.
    static constexpr std::array<Place, 12> bundleIDFolders{{
        {"Application Support", "Application Support"},
        {"Caches", "Caches"},
        {"Containers", "Sandbox container"},
        {"Application Scripts", "Application scripts"},
        {"HTTPStorages", "HTTP storage"},
        {"WebKit", "Web data"},
        {"Logs", "Logs"},
        {"Saved Application State", "Saved window state"},
        {"Preferences", "Preferences"},
        {"Preferences/ByHost", "Preferences (this Mac)"},
        {"Cookies", "Cookies"},
        {"LaunchAgents", "Launch agent"},
    }};
    // Searched by the application's name, in this order; a target's label is the folder's name.
    static constexpr std::array<std::string_view, 3> nameFolders{"Application Support", "Caches",
                                                                 "Logs"};
    // Names (lower case) never taken as an application's own.
    static constexpr std::array<std::string_view, 32> genericNames{
        "adobe",   "app",      "apple",     "application", "applications", "apps",          "cache",
        "caches",  "chrome",   "code",      "com.apple",   "config",       "crashreporter", "data",
        "default", "electron", "google",    "helper",      "jetbrains",    "library",       "logs",
        "mac",     "macos",    "microsoft", "mozilla",     "settings",     "shared",        "steam",
        "temp",    "tmp",      "update",    "updater",
    };

    std::string home;

    explicit LeftoverFinder(std::string home) : home(std::move(home)) {}

    // The places in the Library folder that belong to `app`, sorted by path, each reported once.
    // `otherApps` are the other installed applications: what one of them can claim is left out.
    // Reads folder listings only; never fails. No bundle identifier (or an empty one): nothing.
    std::vector<LeftoverTarget> find(const InstalledApp& app,
                                     const std::vector<InstalledApp>& otherApps) const;
};

}  // namespace tidora
