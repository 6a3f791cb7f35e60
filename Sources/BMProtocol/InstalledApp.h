#pragma once
// One application found on the machine, and what a caller asks for when it lists applications.
// Made by the application inventory; returned by the engine for app lists and uninstall plans and
// shown by the tool, the assistant server and the Applications screen.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BMCoding/Coder.h"
#include "BMCoding/Date.h"

namespace tidora {

struct InstalledApp {
    // Absent when the bundle declares none.
    std::optional<std::string> bundleID;
    std::string name;
    // The bundle's short version text.
    std::optional<std::string> version;
    // Absolute path of the application bundle.
    std::string path;
    // Present only when the list was asked for with sizes.
    std::optional<std::int64_t> sizeBytes;
    std::optional<Date> lastUsed;
    // Team of the bundle's code signature.
    std::optional<std::string> teamID;
    bool isAppStore = false;
    bool isApple = false;
    // Running when the record was made.
    bool isRunning = false;
    // Its maker keeps canUninstall true exactly when uninstallBlocker is absent; the record does not
    // enforce that, and decoding keeps both as sent.
    bool canUninstall = false;
    // Why the application cannot be uninstalled, as a sentence for the user.
    std::optional<std::string> uninstallBlocker;

    // The bundle identifier whenever there is one (even an empty one), else the path.
    const std::string& id() const { return bundleID ? *bundleID : path; }

    friend bool operator==(const InstalledApp&, const InstalledApp&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("bundleID", &InstalledApp::bundleID),
                         field("name", &InstalledApp::name),
                         field("version", &InstalledApp::version),
                         field("path", &InstalledApp::path),
                         field("sizeBytes", &InstalledApp::sizeBytes),
                         field("lastUsed", &InstalledApp::lastUsed),
                         field("teamID", &InstalledApp::teamID),
                         field("isAppStore", &InstalledApp::isAppStore),
                         field("isApple", &InstalledApp::isApple),
                         field("isRunning", &InstalledApp::isRunning),
                         field("canUninstall", &InstalledApp::canUninstall),
                         field("uninstallBlocker", &InstalledApp::uninstallBlocker)};
    }
};

// The order in which lists of applications travel: by name as people read names
// (Unicode::nameSortKey), equal names in the order they came.
void sortByName(std::vector<InstalledApp>& apps);

struct AppListOptions {
    // Measure every bundle, so that each record carries sizeBytes.
    bool includeSizes = false;
    // Also list the platform vendor's own applications (isApple).
    bool includeApple = false;

    friend bool operator==(const AppListOptions&, const AppListOptions&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("includeSizes", &AppListOptions::includeSizes),
                         field("includeApple", &AppListOptions::includeApple)};
    }
};

// Coded once, in InstalledApp.cpp (see Coder.h).
extern template struct RecordCoder<InstalledApp>;
extern template struct RecordCoder<AppListOptions>;

}  // namespace tidora
