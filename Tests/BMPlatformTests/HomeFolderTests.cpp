/*
 * Checks that HomeFolder::path takes HOME only when it is absolute, trimming trailing slashes but
 * keeping a lone "/", and otherwise falls back to the password database entry for the current user
 * id, including when HOME is empty, relative or unset.
 */
#include "BMPlatform/HomeFolder.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include "Support/ScopedEnv.h"

namespace tidora {
namespace {

using testing::ScopedEnv;

TEST(HomeFolder, AbsoluteHomeWinsElseTheUserDatabase) {
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    const std::string database = entry->pw_dir;
    const struct {
        const char* home;
        std::string expected;
    } cases[] = {
        {"/home/someone", "/home/someone"},
        {"/home/someone//", "/home/someone"},
        {"/", "/"},
        {"relative/home", database},
        {"", database},
        {nullptr, database},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home ? c.home : "(unset)");
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(HomeFolder::path(), c.expected);
    }
}

}  // namespace
}  // namespace tidora
