/*
 * Tests InstalledApp's JSON coding and id, and the two flags of AppListOptions. fullApp and
 * bareApp give the fullest and sparest forms. Decoding is checked against them: six members may be
 * absent, while name, path and the four flags are required. id returns bundleID when there is one
 * and falls back to path.
 */
#include "BMProtocol/InstalledApp.h"

#include <gtest/gtest.h>

#include "BMProtocolTests/RecordCoding.h"

namespace tidora {
namespace {

using namespace recordtest;

InstalledApp fullApp() {
    // Positional order is bundleID, name, version, path, sizeBytes, lastUsed, teamID, then
    // isAppStore, isApple, isRunning, canUninstall and uninstallBlocker.
    return InstalledApp{"com.example.editor",
                        "Editor",
                        "2.4.1",
                        "/Applications/Editor.app",
                        314572800,
                        *Date::fromISO8601("2025-05-30T09:15:00Z"),
                        "ABCDE12345",
                        true,
                        false,
                        true,
                        false,
                        "Editor is running. Quit it first."};
}

// sizeBytes is an integer byte count, and lastUsed is an ISO 8601 string.
const std::string fullAppJSON =
    R"({"bundleID":"com.example.editor","canUninstall":false,"isAppStore":true,"isApple":false,"isRunning":true,)"
    R"("lastUsed":"2025-05-30T09:15:00Z","name":"Editor","path":"/Applications/Editor.app","sizeBytes":314572800,)"
    R"("teamID":"ABCDE12345","uninstallBlocker":"Editor is running. Quit it first.","version":"2.4.1"})";

// Clears every optional member, leaving name, path and the four flags.
InstalledApp bareApp() {
    InstalledApp app = fullApp();
    app.bundleID.reset();
    app.version.reset();
    app.sizeBytes.reset();
    app.lastUsed.reset();
    app.teamID.reset();
    app.uninstallBlocker.reset();
    return app;
}

TEST(InstalledApp, HasItsGoldenForm) {
    expectGolden(fullApp(), fullAppJSON);
    expectGolden(bareApp(),
                 R"({"canUninstall":false,"isAppStore":true,"isApple":false,"isRunning":true,)"
                 R"("name":"Editor","path":"/Applications/Editor.app"})");
    expectOptionalMembers(
        fullAppJSON, {"bundleID", "version", "sizeBytes", "lastUsed", "teamID", "uninstallBlocker"},
        bareApp());
    // The record keeps what it was sent, even against its maker's invariant.
    EXPECT_FALSE(decoded<InstalledApp>(fullAppJSON).canUninstall);
    // Unknown keys, even one named id, are ignored on decoding. The encoded form has no id key
    // even though the type has an id method.
    EXPECT_EQ(decoded<InstalledApp>(withMember(fullAppJSON, "id", R"("x")")), fullApp());
}

// Each required member fails when removed. Booleans must be JSON booleans, not strings or null. A
// lastUsed string that is not a valid time is corrupt rather than a wrong type.
TEST(InstalledApp, DecodingRefusesWhatIsMissingOrWrong) {
    expectDecodeFailures<InstalledApp>(fullAppJSON, {
                                                        {"name", std::nullopt, missingKey},
                                                        {"path", std::nullopt, missingKey},
                                                        {"isAppStore", std::nullopt, missingKey},
                                                        {"isApple", std::nullopt, missingKey},
                                                        {"isRunning", std::nullopt, missingKey},
                                                        {"canUninstall", std::nullopt, missingKey},
                                                        {"isRunning", "null", nullValue},
                                                        {"isApple", R"("false")", wrongType},
                                                        {"sizeBytes", "true", wrongType},
                                                        {"lastUsed", R"("last week")", corrupt},
                                                        {"bundleID", "5", wrongType},
                                                    });
}

// An empty bundleID still counts as present and is returned as is. Only a missing bundleID falls
// back to the path.
TEST(InstalledApp, IdIsTheBundleIDWheneverThereIsOne) {
    InstalledApp app = fullApp();
    EXPECT_EQ(app.id(), "com.example.editor");
    app.bundleID = "";
    EXPECT_EQ(app.id(), "");
    app.bundleID.reset();
    EXPECT_EQ(app.id(), "/Applications/Editor.app");
}

TEST(AppListOptions, NeedsBothFlags) {
    // The constructor takes includeSizes first and then includeApple, the reverse of the sorted
    // key order.
    const std::string golden = R"({"includeApple":false,"includeSizes":true})";
    expectGolden(AppListOptions{true, false}, golden);
    // Neither flag has a default, and 0 is not accepted as a boolean.
    expectDecodeFailures<AppListOptions>(golden, {
                                                     {"includeApple", std::nullopt, missingKey},
                                                     {"includeSizes", std::nullopt, missingKey},
                                                     {"includeSizes", "null", nullValue},
                                                     {"includeApple", "0", wrongType},
                                                 });
}

}  // namespace
}  // namespace tidora
