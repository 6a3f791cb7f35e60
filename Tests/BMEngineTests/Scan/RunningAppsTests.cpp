/*
 * Covers the RunningApps helpers: owner matches a folder name to a running application identifier,
 * through a table of vendor folders or through dotted identifier prefixes; bundleIdentifiers
 * lower-cases and deduplicates what a workspace reports as running; knownToLaunchServices keeps
 * the identifiers a workspace can locate, spelled as the caller gave them. FakeWorkspace supplies
 * the running and installed applications.
 */
#include "BMEngine/Scan/RunningApps.h"

#include <gtest/gtest.h>

#include "Support/FakeWorkspace.h"

namespace tidora {
namespace {

using testing::FakeWorkspace;

// The cases show that vendor names match whatever their case but spaces count, that a dotted name
// matches an identifier equal to it or to a prefix ending at a dot, with the longer one winning,
// and that an empty running set never gives an owner.
TEST(RunningApps, OwnerComesFromVendorFoldersOrIdentifierPrefixes) {
    const struct {
        const char* name;
        std::set<std::string> running;
        std::optional<std::string> owner;
    } cases[] = {
        {"Google", {"com.google.chrome.beta"}, "com.google.chrome.beta"},
        {"Google",
         {"com.google.chrome.beta", "com.google.chrome"},
         "com.google.chrome"},  // table order
        {"Google", {"org.mozilla.firefox"}, std::nullopt},
        {"JetBrains", {"com.google.android.studio"}, "com.google.android.studio"},
        {"MICROSOFT EDGE", {"com.microsoft.edgemac"}, "com.microsoft.edgemac"},
        {"MicrosoftEdge", {"com.microsoft.edgemac"}, std::nullopt},
        {"Mozilla", {"org.mozilla.thunderbird"}, "org.mozilla.thunderbird"},
        {"com.Spotify.Client", {"com.spotify.client"}, "com.spotify.client"},
        {"com.spotify.client.player", {"com.spotify.client"}, "com.spotify.client"},
        {"com.spotify.clientx", {"com.spotify.client"}, std::nullopt},
        {"spotify", {"com.spotify.client"}, "com.spotify.client"},
        {"com.example.app.helper.cache",
         {"com.example.app", "com.example.app.helper"},
         "com.example.app.helper"},
        {"Slack", {}, std::nullopt},
        {"com.spotify.client", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunningApps::owner(c.name, c.running), c.owner);
    }
}

// The jetbrains entry lists four identifiers in order, one of them under a different prefix.
TEST(RunningApps, VendorTableHasItsTenFolders) {
    const auto& table = RunningApps::vendorFolders();
    EXPECT_EQ(table.size(), 10u);
    EXPECT_EQ(table.at("microsoft edge"), std::vector<std::string>{"com.microsoft.edgemac"});
    EXPECT_EQ(table.at("jetbrains"),
              (std::vector<std::string>{"com.jetbrains.intellij", "com.jetbrains.pycharm",
                                        "com.jetbrains.webstorm", "com.google.android.studio"}));
}

TEST(RunningApps, RunningIdentifiersAreLowerCasedOncePerApplication) {
    FakeWorkspace workspace;
    workspace.run("com.Example.Editor");
    workspace.run("com.example.editor");
    // An application without an identifier adds nothing.
    workspace.run(std::nullopt);
    workspace.run("org.Other");
    EXPECT_EQ(RunningApps::bundleIdentifiers(workspace),
              (std::set<std::string>{"com.example.editor", "org.other"}));
    EXPECT_TRUE(RunningApps::bundleIdentifiers(FakeWorkspace{}).empty());
}

TEST(RunningApps, KnownIdentifiersAreKeptAsGiven) {
    FakeWorkspace workspace;
    workspace.install("com.example.editor", "/Applications/Editor.app");
    EXPECT_TRUE(RunningApps::knownToLaunchServices({}, workspace).empty());
    // Duplicates collapse and unlocated identifiers drop out; the survivor keeps the caller's
    // mixed case though the install used lower case.
    EXPECT_EQ(RunningApps::knownToLaunchServices(
                  {"com.Example.Editor", "com.gone.app", "com.Example.Editor"}, workspace),
              (std::set<std::string>{"com.Example.Editor"}));
}

}  // namespace
}  // namespace tidora
