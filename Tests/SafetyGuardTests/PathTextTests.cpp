/*
 * Tests how PathText splits a path into components and builds comparison keys from them: whether
 * two keys are equal, and whether one key starts with another component by component.
 */
#include "SafetyGuard/PathText.h"

#include <gtest/gtest.h>

namespace tidora {
namespace {

using Components = std::vector<std::string>;

// Empty and "." pieces are dropped, while ".." and names that merely begin with dots are kept; the
// root and the empty string both give no components.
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
        // Keys are equal regardless of case and of precomposed or decomposed accents.
        EXPECT_EQ(key(c.a) == key(c.b), c.equal);
        // The prefix test works on whole components, so "meg" is not under "me", and the root's
        // empty key is a prefix of everything.
        EXPECT_EQ(PathText::startsWith(key(c.a), key(c.b)), c.aStartsWithB);
    }
}

}  // namespace
}  // namespace tidora
