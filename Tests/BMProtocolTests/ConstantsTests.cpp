/*
 * Pins the shared protocol constants and the raw strings of the cleaning enums. CleanCategory's
 * cases are checked in order for raw value, title and scan location. fromRaw and the JSON encoder
 * must agree with each raw value. Raw values are matched exactly, with no case folding or
 * trimming, and an unknown one fails decoding.
 */
#include "BMProtocol/BMConstants.h"
#include "BMProtocol/CleanCategory.h"
#include "BMProtocol/CleaningEnums.h"

#include <gtest/gtest.h>

#include "BMCoding/BMCoding.h"

namespace tidora {
namespace {

TEST(BMConstants, NameTheProductOnce) {
    EXPECT_EQ(BMConstants::version, "0.1.0");
    EXPECT_EQ(BMConstants::protocolVersion, 2);
    EXPECT_EQ(BMConstants::agentMachServiceName, "com.tidora.agent");
    // agentLabel shares storage with agentMachServiceName, not just the same text: their data
    // pointers are equal.
    EXPECT_EQ(BMConstants::agentMachServiceName.data(), BMConstants::agentLabel.data());
    EXPECT_EQ(BMConstants::appBundleIdentifier, "com.tidora.app");
    EXPECT_EQ(BMConstants::agentPlistName, "com.tidora.agent.plist");
    EXPECT_EQ(BMConstants::logSubsystem, "com.tidora");
    EXPECT_EQ(BMConstants::fullDiskAccessSettingsURL,
              "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");
}

TEST(CleanCategory, CasesInOrderWithTitlesAndLocations) {
    const struct {
        const char* raw;
        const char* title;
        const char* scanLocation;
    } expected[] = {
        {"app_caches", "App caches", "Caches apps keep in your Library"},
        {"logs", "Logs", "Log files and crash reports"},
        {"trash", "Trash", "Your Trash"},
        {"developer", "Developer", "Xcode, simulators, npm, Gradle, Cargo and Docker"},
        {"app_state", "Saved app state", "Saved window positions of apps"},
        {"applications", "Applications", "Installed apps"},
        {"app_leftovers", "App leftovers", "Data left behind by apps you removed"},
        {"installers", "Installers", "Disk images and installers in Downloads and Desktop"},
        {"project_artifacts", "Project build files",
         "node_modules, build folders and caches in your projects"},
        {"large_files", "Large files", "Big files in your folders"},
        {"user_files", "Your files", "Files and folders you picked"},
    };
    // The order of allCases is part of the contract. Row i of expected must match case i, from
    // appCaches first to userFiles last.
    const auto all = CleanCategory::allCases();
    ASSERT_EQ(all.size(), std::size(expected));
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(expected[i].raw);
        EXPECT_EQ(all[i].raw(), expected[i].raw);
        EXPECT_EQ(all[i].title(), expected[i].title);
        EXPECT_EQ(all[i].scanLocation(), expected[i].scanLocation);
        EXPECT_EQ(CleanCategory::fromRaw(expected[i].raw), all[i]);
        // Encoding a case gives its raw value as a JSON string, e.g. "app_caches" in quotes.
        EXPECT_EQ(BMCoding::encoder(false).encode(all[i]),
                  "\"" + std::string(expected[i].raw) + "\"");
    }
    EXPECT_EQ(all.front(), CleanCategory::appCaches);
    EXPECT_EQ(all.back(), CleanCategory::userFiles);
}

TEST(CleanCategory, RawValuesAreReadExactly) {
    // Wrong case, camel case, empty text and a trailing space all give an empty result from
    // fromRaw.
    for (const char* text : {"App_caches", "appCaches", "", "APP_CACHES", "app_caches "}) {
        EXPECT_FALSE(CleanCategory::fromRaw(text)) << text;
    }
    // Decoding a raw value that doesn't match exactly throws CodingError rather than falling back
    // to a default.
    EXPECT_THROW(BMCoding::decoder().decode<CleanTier>(R"("Safe")"), CodingError);
}

TEST(CleaningEnums, RawValuesBothWays) {
    // ItemAction has exactly four cases, in the order delete, trash, quarantine, cloud. The first
    // is named delete_ because delete is a C++ keyword.
    EXPECT_EQ(ItemAction::allCases().size(), 4u);
    const char* actions[] = {"delete", "trash", "quarantine", "cloud"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ItemAction::allCases()[i].raw(), actions[i]);
        EXPECT_EQ(ItemAction::fromRaw(actions[i]), ItemAction::allCases()[i]);
    }
    EXPECT_EQ(ItemAction::allCases()[0], ItemAction::delete_);
    // ItemScope raw values are snake case, so "eachChild" is refused while "each_child" reads.
    EXPECT_EQ(ItemScope::fromRaw("each_child"), ItemScope::eachChild);
    EXPECT_EQ(ItemScope(ItemScope::whole).raw(), "whole");
    EXPECT_EQ(CleanTier::fromRaw("review"), CleanTier::review);
    EXPECT_FALSE(ItemScope::fromRaw("eachChild"));
}

}  // namespace
}  // namespace tidora
