/*
 * Tests how PermissionInspector judges full disk access from a single probe: listing the given
 * home folder. A home that can be listed, even an empty one, gives granted, a refusal gives
 * denied, and a missing path, a non-folder or any other error leaves the state unknown. Each probe
 * records the path, a result class and, only for unexpected errors, the strerror text.
 * failedProbe, which turns an errno value into a probe, is tested on its own.
 */
#include "BMPlatform/PermissionInspector.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::TempDir;
using Result = PermissionInspector::Probe::Result;
using State = PermissionInspector::State;

TEST(PermissionInspector, AHomeThatCanBeListedGrantsAccess) {
    TempDir home;
    const PermissionInspector::Report report = PermissionInspector(home.str()).fullDiskAccess();
    EXPECT_EQ(report.fullDiskAccess, State::granted);  // an empty home counts
    ASSERT_EQ(report.probes.size(), 1u);
    EXPECT_EQ(report.probes[0],
              (PermissionInspector::Probe{home.str(), Result::readable, std::nullopt}));

    home.file("Documents/a", 1);
    EXPECT_EQ(PermissionInspector(home.str()).fullDiskAccess().fullDiskAccess, State::granted);
}

TEST(PermissionInspector, AnythingButARefusalLeavesAccessUnknown) {
    TempDir dir;
    dir.file("file", 1);
    // A link to itself makes listing fail with a loop error, which is the case that lands in error
    // with a detail.
    dir.link("loop", dir.path() / "loop");
    const struct {
        const char* home;
        Result result;
        bool detail;
    } cases[] = {
        {"missing", Result::missing, false},
        {"file", Result::missing, false},  // not a folder
        {"loop", Result::error, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home);
        const auto report = PermissionInspector(dir.str() + "/" + c.home).fullDiskAccess();
        EXPECT_EQ(report.fullDiskAccess, State::unknown);
        ASSERT_EQ(report.probes.size(), 1u);
        EXPECT_EQ(report.probes[0].result, c.result);
        EXPECT_EQ(report.probes[0].detail.has_value(), c.detail);
    }
}

// EPERM and EACCES count as refusals and ENOENT and ENOTDIR as absence, both without detail;
// anything else, such as EIO or ELOOP, is an error carrying strerror's text.
TEST(PermissionInspector, ErrnoMapsToProbeResults) {
    const struct {
        int error;
        Result result;
        bool detail;
    } cases[] = {
        {EPERM, Result::denied, false},   {EACCES, Result::denied, false},
        {ENOENT, Result::missing, false}, {ENOTDIR, Result::missing, false},
        {EIO, Result::error, true},       {ELOOP, Result::error, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const PermissionInspector::Probe probe = PermissionInspector::failedProbe("/p", c.error);
        EXPECT_EQ(probe.path, "/p");
        EXPECT_EQ(probe.result, c.result);
        EXPECT_EQ(probe.detail.has_value(), c.detail);
        if (c.detail) {
            EXPECT_EQ(*probe.detail, std::strerror(c.error));
        }
    }
}

// Root reads everything, so the refusal is met in a child that has given up root.
TEST(PermissionInspector, AHomeClosedToTheUserIsDenied) {
    TempDir dir;
    // The parent stays at 0755 so the child can reach the home, whose mode 0 refuses the listing
    // itself.
    const auto home = dir.mkdir("home");
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(home.c_str(), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only a root child drops its ids, group first because after setuid the setgid call would
        // no longer be allowed; exit code 2 marks a failed drop and 3 a wrong report.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        const auto report = PermissionInspector(home.string()).fullDiskAccess();
        const bool denied = report.fullDiskAccess == State::denied && report.probes.size() == 1 &&
                            report.probes[0].result == Result::denied;
        ::_exit(denied ? 0 : 3);
    }
    // After the child is reaped, the home's mode is restored before any assertion can leave the
    // test.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(home.c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tidora
