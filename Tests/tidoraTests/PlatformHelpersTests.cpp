// The two platform stand-ins the tool brought: the home folder lookup and the URL opener.

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "BMPlatform/HomeFolder.h"
#include "BMPlatform/UrlOpener.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::TempDir;

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // The old value is saved before the change so the destructor can restore it, or unset the
    // variable if there was none; a null value unsets it.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old) ::setenv(m_name, m_old->c_str(), 1); else ::unsetenv(m_name);
    }

private:
    // The name is kept as a pointer, so it must outlive the object; the tests pass string
    // literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

// An absolute HOME wins, with trailing slashes trimmed except for "/" itself; a relative, empty or
// unset HOME falls back to the user database entry for the real uid.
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

// A valid address has a scheme that starts with a letter, then ':', and no space or line break; an
// empty scheme or one starting with a digit fails.
TEST(UrlOpener, TellsAbsoluteAddresses) {
    EXPECT_TRUE(UrlOpener::isValidURL("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"));
    EXPECT_TRUE(UrlOpener::isValidURL("tidora://approvals/ab12"));
    EXPECT_FALSE(UrlOpener::isValidURL("no scheme"));
    EXPECT_FALSE(UrlOpener::isValidURL(":empty"));
    EXPECT_FALSE(UrlOpener::isValidURL("1x:y"));
    EXPECT_FALSE(UrlOpener::isValidURL("http://a b"));
    EXPECT_FALSE(UrlOpener::isValidURL("http://a\nb"));
}

TEST(UrlOpener, RunsTheOpenerFromPathWithTheAddressAlone) {
    TempDir dir;
    const auto record = dir.path() / "args";
    const auto opener = dir.path() / "xdg-open";
    // The fake opener writes each argument in brackets to the record file, so the record shows how
    // many arguments arrived and what each held.
    std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" << record.string() << "'\n";
    ::chmod(opener.c_str(), 0755);
    // With the temporary folder first on PATH, this script is the opener that gets found.
    ScopedEnv path("PATH", (dir.str() + ":/usr/bin:/bin").c_str());
    // An address with a space in it is no address: nothing is started.
    EXPECT_FALSE(UrlOpener::open("tidora://approvals/a b"));
    EXPECT_FALSE(std::filesystem::exists(record));

    // Shell characters arrive as one literal argument, so nothing expanded the address on the way.
    EXPECT_TRUE(UrlOpener::open("tidora://approvals/a;b$(x)"));
    std::string recorded;
    std::getline(std::ifstream(record), recorded);
    EXPECT_EQ(recorded, "[tidora://approvals/a;b$(x)]");
}

// With no opener anywhere on PATH, open reports false.
TEST(UrlOpener, MissingOpenerStartsNothing) {
    TempDir empty;
    ScopedEnv path("PATH", empty.str().c_str());
    EXPECT_FALSE(UrlOpener::open("tidora://approvals/x"));
}

}  // namespace
}  // namespace tidora
