/*
 * Tests OrphanFinder's three steps. A static check decides whether a name has the form of a bundle
 * identifier. collect() walks a home folder's Library subfolders and returns candidates, each with
 * a path, an identifier and a folder label. A static orphans() filter then drops every candidate
 * that an installed application, Apple or a known set can claim.
 */
#include "BMEngine/Apps/OrphanFinder.h"

#include <gtest/gtest.h>

#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::TempDir;
using Candidate = OrphanFinder::Candidate;

// A name passes only with at least three non-empty dot-separated parts and an accepted first part,
// matched case-sensitively. Parts may hold only ASCII letters, digits, hyphens and underscores, so
// spaces, a non-ASCII letter, a trailing newline and the empty string all fail.
TEST(OrphanFinder, KnowsTheFormOfABundleIdentifier) {
    const struct {
        const char* text;
        bool looks;
    } cases[] = {
        {"com.vendor.tool", true},     {"io.github.some-user.tool_2", true},
        {"COM.vendor.tool", false},  // the first part is compared exactly
        {"loginwindow", false},        {"com.vendor", false},
        {"com..tool", false},          {"com.vendor.", false},
        {".com.vendor.tool", false},   {"xyz.vendor.tool", false},
        {"com.vendor.my tool", false}, {"com.vend\u00f6r.tool", false},
        {"com.vendor.tool\n", false},  {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OrphanFinder::looksLikeBundleID(c.text), c.looks);
    }
}

TEST(OrphanFinder, CollectsEntriesNamedLikeIdentifiers) {
    TempDir home;
    home.file("Library/Preferences/com.vendor.tool.plist");
    home.file("Library/Preferences/loginwindow.plist");
    home.file("Library/Preferences/com.vendor.plist");
    home.file("Library/Preferences/com..tool.plist");
    home.file("Library/Preferences/com.vendor.my tool.plist");
    home.file("Library/Preferences/com.vend\u00f6r.tool.plist");
    // Left out of the result because the first part "xyz" is not accepted, just as
    // "com.vendor.plist" lacks a third part.
    home.mkdir("Library/Application Support/xyz.vendor.tool");
    home.mkdir("Library/Application Support/org.zeta.app");
    // Expected with its path as written but its identifier lowercased to "org.alpha.app", although
    // "COM.vendor.tool" fails the exact check above.
    home.mkdir("Library/Application Support/Org.Alpha.App");
    home.mkdir("Library/Containers/com.sandboxed.app");
    home.mkdir("Library/Caches/com.not.searched");  // caches are not a place for orphans
    home.file("Library/HTTPStorages/com.vendor.tool.binarycookies");
    // Not in the expected list, unlike the HTTPStorages entry with the same identifier.
    home.file("Library/Saved Application State/com.vendor.tool.savedState");

    const std::string library = home.str() + "/Library";
    // Whole vectors are compared, so order matters; it follows the path, and "Org.Alpha.App" sorts
    // before "org.zeta.app" because 'O' precedes 'o'.
    const std::vector<Candidate> expected{
        {library + "/Application Support/Org.Alpha.App", "org.alpha.app", "Application Support"},
        {library + "/Application Support/org.zeta.app", "org.zeta.app", "Application Support"},
        {library + "/Containers/com.sandboxed.app", "com.sandboxed.app", "Sandbox container"},
        {library + "/HTTPStorages/com.vendor.tool.binarycookies", "com.vendor.tool",
         "HTTP storage"},
        {library + "/Preferences/com.vendor.tool.plist", "com.vendor.tool", "Preferences"},
    };
    EXPECT_EQ(OrphanFinder(home.str()).collect(), expected);
    // A home with no Library yields an empty list, not an error.
    EXPECT_TRUE(OrphanFinder(home.str() + "/missing").collect().empty());
}

TEST(OrphanFinder, KeepsOutWhatAnInstalledVendorOrAppleCanClaim) {
    const auto candidate = [](const std::string& id) {
        return Candidate{"/h/Library/Preferences/" + id, id, "Preferences"};
    };
    const std::vector<Candidate> candidates{
        candidate("com.vendor.other"),         // same vendor as an installed application
        candidate("com.vendor.editor.agent"),  // extends an installed identifier
        candidate("com.apple.finder"),         // Apple's
        candidate("com.gone.app"),             // nothing claims it
        candidate("org.known.tool"),           // the workspace still finds it
        candidate("net.solo.tool"),            // installed itself
        candidate("com.wide"),                 // an installed identifier extends it
        candidate("io.left.behind"),
    };
    // Six of the eight are dropped. "com.vendor.other" shares the vendor "com.vendor" with
    // "com.vendor.editor", "com.vendor.editor.agent" extends it, "com.wide.app" extends
    // "com.wide", and Apple, the known set and the installed tool account for three more, leaving
    // two.
    const std::set<std::string> installed{"com.vendor.editor", "net.solo.tool", "com.wide.app"};
    const std::set<std::string> known{"org.known.tool"};
    EXPECT_EQ(OrphanFinder::orphans(candidates, installed, known),
              (std::vector<Candidate>{candidate("com.gone.app"), candidate("io.left.behind")}));
    // Without installed applications only Apple's and the workspace's are kept out.
    EXPECT_EQ(OrphanFinder::orphans(candidates, {}, known).size(), 6u);
}

}  // namespace
}  // namespace tidora
