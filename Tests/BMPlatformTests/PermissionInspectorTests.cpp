#include "BMPlatform/PermissionInspector.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "BMCoding/BMCoding.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::TempDir;

constexpr const char* tcc = "/Library/Application Support/com.apple.TCC/TCC.db";

std::vector<PermissionProbe::Result> results(const PermissionReport& report) {
    std::vector<PermissionProbe::Result> out;
    for (const auto& probe : report.probes) out.push_back(probe.result);
    return out;
}

TEST(PermissionInspector, ProbesTheThreeLocationsInOrder) {
    TempDir home;
    const PermissionReport report = PermissionInspector(home.str()).fullDiskAccess();
    ASSERT_EQ(report.probes.size(), 3u);
    EXPECT_EQ(report.probes[0].path, home.str() + tcc);
    EXPECT_EQ(report.probes[1].path, home.str() + "/Library/Safari");
    EXPECT_EQ(report.probes[2].path, home.str() + "/Library/Mail");
    // A Linux home has none of them.
    EXPECT_EQ(results(report), (std::vector<PermissionProbe::Result>(3, PermissionProbe::Result::missing)));
    EXPECT_EQ(report.fullDiskAccess, PermissionState::unknown);
}

TEST(PermissionInspector, AnyReadableLocationGrantsAccess) {
    TempDir home;
    home.file(std::string(tcc).substr(1), 10);
    PermissionReport report = PermissionInspector(home.str()).fullDiskAccess();
    EXPECT_EQ(report.fullDiskAccess, PermissionState::granted);
    EXPECT_EQ(results(report), (std::vector<PermissionProbe::Result>{PermissionProbe::Result::readable,
                                                                     PermissionProbe::Result::missing,
                                                                     PermissionProbe::Result::missing}));

    TempDir mailOnly;
    mailOnly.mkdir("Library/Mail");  // empty still counts
    report = PermissionInspector(mailOnly.str()).fullDiskAccess();
    EXPECT_EQ(report.fullDiskAccess, PermissionState::granted);
    EXPECT_EQ(report.probes[2].result, PermissionProbe::Result::readable);
    EXPECT_FALSE(report.probes[2].detail);
}

TEST(PermissionInspector, OtherFailuresAreErrorsWithTheSystemText) {
    TempDir home;
    // A link to itself fails to open with ELOOP; a file where a folder is expected gives ENOTDIR.
    home.link("Library/Safari", home.path() / "Library/Safari");
    home.file("Library/Mail", 1);
    home.mkdir("Library/Application Support");
    home.file("Library/Application Support/com.apple.TCC", 1);
    const PermissionReport report = PermissionInspector(home.str()).fullDiskAccess();
    EXPECT_EQ(results(report), (std::vector<PermissionProbe::Result>{PermissionProbe::Result::missing,
                                                                     PermissionProbe::Result::error,
                                                                     PermissionProbe::Result::missing}));
    EXPECT_EQ(report.probes[1].detail, std::string(std::strerror(ELOOP)));
    EXPECT_FALSE(report.probes[2].detail);
    EXPECT_EQ(report.fullDiskAccess, PermissionState::unknown);
}

TEST(PermissionInspector, ErrnoMapsToProbeResults) {
    const struct {
        int error;
        PermissionProbe::Result result;
        bool detail;
    } cases[] = {
        {EPERM, PermissionProbe::Result::denied, false},   {EACCES, PermissionProbe::Result::denied, false},
        {ENOENT, PermissionProbe::Result::missing, false}, {ENOTDIR, PermissionProbe::Result::missing, false},
        {EIO, PermissionProbe::Result::error, true},       {ELOOP, PermissionProbe::Result::error, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const PermissionProbe probe = PermissionInspector::failedProbe("/p", c.error);
        EXPECT_EQ(probe.path, "/p");
        EXPECT_EQ(probe.result, c.result);
        EXPECT_EQ(probe.detail.has_value(), c.detail);
        if (c.detail) {
            EXPECT_EQ(*probe.detail, std::strerror(c.error));
        }
    }
}

// Root reads everything, so the denied case runs in a child that has given up root.
TEST(PermissionInspector, LocationsClosedToTheUserAreDenied) {
    TempDir home;
    home.file(std::string(tcc).substr(1), 1);
    home.mkdir("Library/Safari");
    ::chmod(home.path().c_str(), 0755);
    ::chmod((home.path() / "Library").c_str(), 0755);
    // Closed to everyone but root, so the test also holds when it does not run as root.
    ::chmod((home.path() / "Library/Application Support").c_str(), 0);
    ::chmod((home.path() / "Library/Safari").c_str(), 0);

    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        const std::string json = BMCoding::encoder(false).encode(PermissionInspector(home.str()).fullDiskAccess());
        const ssize_t written = ::write(channel[1], json.data(), json.size());
        ::_exit(written == static_cast<ssize_t>(json.size()) ? 0 : 3);
    }
    ::close(channel[1]);
    std::string json;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) json.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod((home.path() / "Library/Application Support").c_str(), 0700);
    ::chmod((home.path() / "Library/Safari").c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const auto report = BMCoding::decoder().decode<PermissionReport>(json);
    EXPECT_EQ(results(report), (std::vector<PermissionProbe::Result>{PermissionProbe::Result::denied,
                                                                     PermissionProbe::Result::denied,
                                                                     PermissionProbe::Result::missing}));
    EXPECT_EQ(report.fullDiskAccess, PermissionState::denied);
}

}  // namespace
}  // namespace tidora
