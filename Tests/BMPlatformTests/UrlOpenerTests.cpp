/*
 * Tests how the URL opener checks addresses and how it launches them. A string counts as an
 * absolute address only if it has a scheme and contains no spaces or line breaks. Opening an
 * address runs an executable named xdg-open, found through PATH, with the address as its only
 * argument. The fake opener is a shell script that writes each argument it receives in brackets to
 * a record file, so the record shows its exact argument list.
 */
#include "BMPlatform/UrlOpener.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "Support/ScopedEnv.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(UrlOpener, TellsAbsoluteAddresses) {
    EXPECT_TRUE(UrlOpener::isValidURL(
        "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"));
    EXPECT_TRUE(UrlOpener::isValidURL("tidora://approvals/ab12"));
    EXPECT_FALSE(UrlOpener::isValidURL("no scheme"));
    EXPECT_FALSE(UrlOpener::isValidURL(":empty"));
    // The scheme must begin with a letter, so "1x" is refused even though a colon follows it.
    EXPECT_FALSE(UrlOpener::isValidURL("1x:y"));
    EXPECT_FALSE(UrlOpener::isValidURL("http://a b"));
    EXPECT_FALSE(UrlOpener::isValidURL("http://a\nb"));
}

TEST(UrlOpener, RunsTheOpenerFromPathWithTheAddressAlone) {
    TempDir dir;
    const auto record = dir.path() / "args";
    const auto opener = dir.path() / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '"
                          << record.string() << "'\n";
    ::chmod(opener.c_str(), 0755);
    // The temp folder comes first in PATH, so the fake xdg-open is found before any other one.
    ScopedEnv path("PATH", (dir.str() + ":/usr/bin:/bin").c_str());
    // An address with a space in it is no address: nothing is started.
    EXPECT_FALSE(UrlOpener::open("tidora://approvals/a b"));
    EXPECT_FALSE(std::filesystem::exists(record));

    // The semicolon and $(x) arrive inside a single bracket pair as literal text, so nothing split
    // or ran them on the way.
    EXPECT_TRUE(UrlOpener::open("tidora://approvals/a;b$(x)"));
    std::string recorded;
    std::getline(std::ifstream(record), recorded);
    EXPECT_EQ(recorded, "[tidora://approvals/a;b$(x)]");
}

TEST(UrlOpener, MissingOpenerStartsNothing) {
    TempDir empty;
    // PATH holds only an empty folder, so no opener can be found and open returns false.
    ScopedEnv path("PATH", empty.str().c_str());
    EXPECT_FALSE(UrlOpener::open("tidora://approvals/x"));
}

}  // namespace
}  // namespace tidora
