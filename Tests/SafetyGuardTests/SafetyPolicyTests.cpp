/*
 * Tests SafetyPolicy: the sizes and selected rows of the built-in tables, how standard compiles
 * them for a home, rows that are dropped or added, how the home Trash and linked rows are
 * resolved, and homes that are refused.
 */
#include "SafetyGuard/SafetyPolicy.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::TempDir;

// Fixed indexes pin particular rows, so reordering a built-in table shows up here.
TEST(SafetyPolicy, BuiltInTablesHaveTheirSizesAndTrickyRows) {
    const auto& p = SafetyPolicy::defaultProtected();
    const auto& s = SafetyPolicy::defaultStructural();
    ASSERT_EQ(p.size(), 33u);
    ASSERT_EQ(s.size(), 32u);
    ASSERT_EQ(SafetyPolicy::defaultZones().size(), 7u);
    ASSERT_EQ(SafetyPolicy::defaultAuto().size(), 7u);

    EXPECT_EQ(p[11], (PathRule{"~/Library/CloudStorage",
                               "Cloud storage (Dropbox, Google Drive, OneDrive\xE2\x80\xA6)"}));
    EXPECT_EQ(p[1].label, "System binaries");
    EXPECT_EQ(p[3].label, "System binaries");
    // Two different protected rows share one label.
    EXPECT_EQ(p[7].label, p[18].label);
    EXPECT_EQ(p[32], (PathRule{"~/.config/gcloud", "Google Cloud credentials"}));
    EXPECT_EQ(s[29], (PathRule{"~/.config", "Config folder"}));
    EXPECT_EQ(s[28], (PathRule{"~/.Trash", "Trash"}));
    EXPECT_EQ(SafetyPolicy::defaultZones()[5],
              (ZoneRule{"/Library/Caches", PathZone::systemLibrary, true}));
    EXPECT_EQ(SafetyPolicy::defaultAuto()[6], (PathRule{"~/.npm/_cacache", "npm cache"}));
}

TEST(SafetyPolicy, StandardCompilesEveryRowForTheHome) {
    TempDir tmp;
    const std::string home = tmp.mkdir("me").string();
    // The trailing slash is removed in the stored home.
    const SafetyPolicy policy = SafetyPolicy::standard(home + "/");
    EXPECT_EQ(policy.home(), home);
    // The built-in rows, and the home Trash's beside those of ~/.Trash.
    EXPECT_EQ(policy.protected_().size(), 33u);
    EXPECT_EQ(policy.structural().size(), 35u);
    EXPECT_EQ(policy.zones().size(), 8u);
    EXPECT_EQ(policy.autoRoots().size(), 8u);
    const std::string trash = home + "/.local/share/Trash";
    EXPECT_EQ(policy.homeTrash(), trash);
    // The home Trash rows follow ~/.Trash, so the default row 29 (~/.config) moves to 32.
    EXPECT_EQ(policy.structural()[28].path, home + "/.Trash");
    EXPECT_EQ(policy.structural()[29].path, trash);
    EXPECT_EQ(policy.structural()[30].path, trash + "/files");
    EXPECT_EQ(policy.structural()[31].path, trash + "/info");
    EXPECT_EQ(policy.structural()[31].payload, "Trash");
    EXPECT_EQ(policy.structural()[32].path, home + "/.config");
    EXPECT_EQ(policy.zones()[3].path, trash);
    EXPECT_EQ(policy.zones()[3].payload, (ZoneRule{trash, PathZone::trash, false}));
    EXPECT_EQ(policy.autoRoots()[3].path, trash);
    EXPECT_EQ(policy.autoRoots()[3].payload, "Trash");

    // Structural row 5 is the home itself, and its key, like that of zone row 0, is the home key.
    const auto& homeRow = policy.structural()[5];
    EXPECT_EQ(homeRow.path, home);
    EXPECT_EQ(homeRow.key, policy.homeKey());
    EXPECT_EQ(policy.zones()[0].key, policy.homeKey());
    EXPECT_EQ(policy.zones()[0].payload.path, "~");  // zone rows keep the row as written
    EXPECT_EQ(policy.structural()[7].path, home + "/Library/Caches");
}

TEST(SafetyPolicy, HomeThatDoesNotResolveIsKeptAsWritten) {
    // A home that cannot be resolved keeps its trailing slash as written, while its key drops it
    // and rows joined onto it have no doubled slash.
    const SafetyPolicy policy = SafetyPolicy::standard("/nonexistent-tidora/me/");
    EXPECT_EQ(policy.home(), "/nonexistent-tidora/me/");
    EXPECT_EQ(policy.homeKey(), (PathKey{"nonexistent-tidora", "me"}));
    EXPECT_EQ(policy.structural()[6].path, "/nonexistent-tidora/me/Library");
}

TEST(SafetyPolicy, UnusableRowsAreDroppedAndExtrasComeLast) {
    TempDir tmp;
    const std::string home = tmp.mkdir("me").string();
    // The "~someone" and relative rows are dropped, and the usable extra is appended after the 33
    // built-in rows, at index 33.
    const SafetyPolicy policy = SafetyPolicy::standard(
        home,
        {{"~someone/x", "User form"}, {"relative/x", "Relative"}, {"~/Projects/Keep", "Keep"}});
    ASSERT_EQ(policy.protected_().size(), 34u);
    EXPECT_EQ(policy.protected_()[33].payload, "Keep");
    EXPECT_EQ(policy.protected_()[33].path, home + "/Projects/Keep");

    // A policy built from explicit rows still normalizes their paths, removing the doubled and
    // trailing slashes.
    const SafetyPolicy custom(home, {}, {{"/Library//Caches/", "Caches"}}, {}, {});
    ASSERT_EQ(custom.structural().size(), 1u);
    EXPECT_EQ(custom.structural()[0].path, "/Library/Caches");
}

// The Trash is named by the folder it resolves to, as the canonical paths of its entries are.
TEST(SafetyPolicy, TheHomeTrashIsKeptInItsResolvedForm) {
    TempDir tmp;
    const std::string home = tmp.mkdir("me").string();
    tmp.mkdir("elsewhere/share");
    // ~/.local is a link to "elsewhere", so the default Trash resolves to elsewhere/share/Trash.
    tmp.link("me/.local", tmp.path() / "elsewhere");
    EXPECT_EQ(SafetyPolicy::standard(home).homeTrash(),
              (tmp.path() / "elsewhere/share/Trash").string());
    // A Trash given through the link is resolved too, along with its files row.
    EXPECT_EQ(SafetyPolicy::standard(home, {}, home + "/.local/share/Trash").structural()[30].path,
              (tmp.path() / "elsewhere/share/Trash/files").string());
    // A relative Trash argument is not used, and the default Trash is kept; an absolute one that
    // does not exist is kept as written.
    EXPECT_EQ(SafetyPolicy::standard(home, {}, "relative/Trash").homeTrash(),
              (tmp.path() / "elsewhere/share/Trash").string());
    EXPECT_EQ(SafetyPolicy::standard(home, {}, "/data/me/Trash").homeTrash(), "/data/me/Trash");
}

TEST(SafetyPolicy, RefusesAHomeThatWouldWidenToTheRoot) {
    TempDir tmp;
    const auto rootLink = tmp.link("root", "/");
    // Empty, root, "//.", relative and a link to the root each throw invalid_argument.
    for (const std::string& home : {std::string(""), std::string("/"), std::string("//."),
                                    std::string("relative/me"), rootLink.string()}) {
        SCOPED_TRACE(home);
        EXPECT_THROW(SafetyPolicy::standard(home), std::invalid_argument);
    }
}

TEST(SafetyPolicy, ProtectedRowsAlsoHoldInTheirResolvedForm) {
    TempDir tmp;
    const std::string home = tmp.mkdir("me").string();
    tmp.mkdir("me/dotfiles/ssh");
    tmp.link("me/.ssh", tmp.path() / "me/dotfiles/ssh");
    const SafetyPolicy policy = SafetyPolicy::standard(home);
    // Row 25 is ~/.ssh; because it is a link, the row also holds the key of its target, while row
    // 26 has no resolved key.
    const auto& ssh = policy.protected_()[25];
    ASSERT_EQ(ssh.payload, "SSH keys");
    EXPECT_EQ(ssh.path, home + "/.ssh");
    ASSERT_TRUE(ssh.resolvedKey.has_value());
    EXPECT_EQ(*ssh.resolvedKey, PathText::key(PathText::components(home + "/dotfiles/ssh")));
    EXPECT_FALSE(policy.protected_()[26].resolvedKey.has_value());  // ~/.gnupg: no link on it
}

}  // namespace
}  // namespace tidora
