/*
 * Tests the path-text helpers as pure string functions: splitting into components, comparison
 * keys, last component and parent, joining and trimming, containment, tilde expansion and the
 * shown form of a path. Each test is table-driven and traces every row, so a failure names the
 * path it came from. Keys from key() ignore letter case and composition. isAtOrUnder and isUnder
 * compare raw bytes, one whole component at a time. So the two kinds of check can disagree, as
 * "/Users/Me/x" against "/Users/me" shows. Home folders and other users' homes come in as
 * arguments, and no test touches the file system.
 */
#include "BMCoding/PathText.h"

#include <optional>

#include <gtest/gtest.h>

namespace tidora {
namespace {

using Components = std::vector<std::string>;

// Empty pieces from doubled or trailing slashes and "." pieces vanish. ".." stays as a literal
// component, with nothing resolved, and names that merely start with dots are kept.
TEST(PathText, ComponentsDropEmptyAndDotPieces) {
    const struct {
        const char* path;
        Components components;
    } cases[] = {
        {"/Users/me/./Library//Caches/", {"Users", "me", "Library", "Caches"}},
        {"/", {}},
        {"/./.", {}},
        {"", {}},
        {"/a/../b", {"a", "..", "b"}},
        {"relative/x", {"relative", "x"}},
        {"/a/.hidden/..x", {"a", ".hidden", "..x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(PathText::components(c.path), c.components) << c.path;
}

// Keys are built from components, so prefix tests run on whole components: "/Users/meg" does not
// start with "/Users/me" although its bytes do. The first two rows show that case and composed
// versus decomposed accents are ignored. "/" gives the key every other key starts with.
TEST(PathText, KeysCompareWholeComponents) {
    const auto key = [](const char* path) { return PathText::key(PathText::components(path)); };
    const struct {
        const char* a;
        const char* b;
        bool equal;
        bool aStartsWithB;
    } cases[] = {
        {"/Users/Me/Library", "/users/me/LIBRARY", true, true},
        {"/Users/Caf\u00e9", "/Users/Cafe\u0301", true, true},
        {"/Users/me/Library", "/Users/me", false, true},
        {"/Users/meg", "/Users/me", false, false},
        {"/Users/me", "/", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(key(c.a) == key(c.b), c.equal);
        EXPECT_EQ(PathText::startsWith(key(c.a), key(c.b)), c.aStartsWithB);
    }
}

// Trailing slashes do not change lastComponent or parent. The root is its own last component and
// its own parent, and a bare name has "." as its parent.
TEST(PathText, LastComponentParentAndChild) {
    const struct {
        const char* path;
        const char* last;
        const char* parent;
    } cases[] = {
        {"/a/b", "b", "/a"},
        {"/a/b/", "b", "/a"},
        {"/a/b//", "b", "/a"},
        {"/a", "a", "/"},
        {"/", "/", "/"},
        {"name", "name", "."},
        {"dir/name", "name", "dir"},
        {"/a/.hidden", ".hidden", "/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PathText::lastComponent(c.path), c.last);
        EXPECT_EQ(PathText::parent(c.path), c.parent);
    }
    // child puts exactly one slash between folder and name whatever the folder ends with; trimmed
    // strips trailing slashes but leaves a lone "/".
    EXPECT_EQ(PathText::child("/a", "b"), "/a/b");
    EXPECT_EQ(PathText::child("/", "b"), "/b");
    EXPECT_EQ(PathText::child("/a/", "b"), "/a/b");
    EXPECT_EQ(PathText::trimmed("/a/b///"), "/a/b");
    EXPECT_EQ(PathText::trimmed("/"), "/");
}

// isUnder is isAtOrUnder without the folder itself. A trailing slash on either side names the same
// folder, and "/" holds every absolute path except itself.
TEST(PathText, AtOrUnderFollowsComponents) {
    const struct {
        const char* path;
        const char* folder;
        bool atOrUnder;
        bool under;
    } cases[] = {
        {"/a/b", "/a/b", true, false},
        {"/a/b/c", "/a/b", true, true},
        {"/a/bc", "/a/b", false, false},
        {"/a/b/", "/a/b", true, false},  // a trailing "/" names the same folder
        {"/a/b/c", "/a/b/", true, true},
        {"/a", "/a/b", false, false},
        {"/x", "/", true, true},
        {"/", "/", true, false},
        {"/Users/meg", "/Users/me", false, false},
        {"/Users/Me/x", "/Users/me", false, false},  // bytes: letter case counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " in " + c.folder);
        EXPECT_EQ(PathText::isAtOrUnder(c.path, c.folder), c.atOrUnder);
        EXPECT_EQ(PathText::isUnder(c.path, c.folder), c.under);
    }
}

TEST(PathText, TildeExpandsAgainstTheHomeFolders) {
    // others returns home folders for two user names and nullopt for any other name.
    const PathText::UserHome others = [](std::string_view user) -> std::optional<std::string> {
        if (user == "ann") return "/home/ann";
        if (user == "root") return "/";
        return std::nullopt;
    };
    const struct {
        const char* path;
        const char* home;
        std::optional<std::string> expanded;
    } cases[] = {
        {"~", "/home/me", "/home/me"},
        {"~/", "/home/me", "/home/me/"},
        {"~/Documents/x", "/home/me", "/home/me/Documents/x"},
        {"~/x", "/", "/x"},
        {"~", "/", "/"},
        {"~ann/y", "/home/me", "/home/ann/y"},
        {"~ann", "/home/me", "/home/ann"},
        {"~root/etc", "/home/me", "/etc"},
        {"~nobody-here/x", "/home/me", std::nullopt},
        {"/abs/~/x", "/home/me", "/abs/~/x"},
        {"relative", "/home/me", "relative"},
    };
    // "~" and "~/" take the home as given, and a home of "/" joins to "/x", not "//x". "~user"
    // goes through the lookup, and an unknown user makes the whole result nullopt. A tilde that is
    // not first, or no tilde, leaves the path untouched.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " with home " + c.home);
        EXPECT_EQ(PathText::expandingTilde(c.path, c.home, others), c.expanded);
    }
    // Without a lookup function every "~user" form yields nullopt.
    EXPECT_EQ(PathText::expandingTilde("~ann/x", "/home/me"), std::nullopt);
}

// Only paths below the home get a tilde: the home itself stays as written while "/home/me/"
// becomes "~/". The sibling "/home/meg" is left alone, and an empty home turns nothing into a
// tilde.
TEST(PathText, ShownPathPutsTildeForTheHomeFolder) {
    const struct {
        const char* path;
        const char* home;
        const char* shown;
    } cases[] = {
        {"/home/me/Documents/a", "/home/me", "~/Documents/a"},
        {"/home/me", "/home/me", "/home/me"},
        {"/home/me/", "/home/me", "~/"},
        {"/home/meg/a", "/home/me", "/home/meg/a"},
        {"/etc/hosts", "/home/me", "/etc/hosts"},
        {"/home/me/a", "", "/home/me/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PathText::shownPath(c.path, c.home), c.shown);
    }
}

}  // namespace
}  // namespace tidora
