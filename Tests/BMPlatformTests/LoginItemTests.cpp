/*
 * Tests SystemdLoginItem, which installs a login item as a systemd user service by writing a unit
 * file under the home folder's .config/systemd/user and running the systemctl program whose path
 * it is given. The fixture supplies a fake systemctl script, so status, register_ and unregister
 * are checked by the calls it logs and by the unit file left behind. Status depends, in order, on
 * the agent program existing in the bundle, on the unit file existing, and then on systemctl's
 * is-enabled answer. The static unitText and unitName builders are checked separately for quoting,
 * rejected characters and restart settings.
 */
#include "BMPlatform/LoginItem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "Support/Processes.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::TempDir;

// A home folder, a bundle with its agent program, and a systemctl that records its arguments, answers
// is-enabled from a state file and fails every other call while a "fail" file exists.
struct LoginItemFixture {
    TempDir dir;
    std::filesystem::path home = dir.mkdir("home");
    std::filesystem::path bundle = dir.mkdir("Apps/Tidora.app");
    std::filesystem::path systemctl = dir.path() / "systemctl";
    // The item gets the bundle, a label, the home folder and the systemctl path; the unit name is
    // derived from the label, as the unitName checks further down show.
    SystemdLoginItem item{bundle, "com.tidora.agent.plist", home, systemctl};

    LoginItemFixture() {
        dir.file("Apps/Tidora.app/Contents/MacOS/TidoraAgent");
        const std::string root = dir.str();
        // Every call appends its arguments as one line to calls, so tests compare the exact
        // sequence; $2 is the verb because calls begin with --user. The error text is padded with
        // spaces, which the error test expects trimmed.
        std::ofstream(systemctl)
            << "#!/bin/sh\n"
            << "echo \"$*\" >> '" << root << "/calls'\n"
            << "if [ \"$2\" = is-enabled ]; then cat '" << root << "/state'; exit 0; fi\n"
            << "if [ -f '" << root << "/fail' ]; then\n"
            << "  echo '  Failed to connect to bus: No medium found  ' >&2; exit 1\n"
            << "fi\n";
        ::chmod(systemctl.c_str(), 0755);
        // Each fixture starts as disabled, so is-enabled has an answer before a test sets one.
        setState("disabled");
    }

    void setState(const std::string& state) const {
        std::ofstream(dir.path() / "state") << state << "\n";
    }
    void failSystemctl() const { dir.file("fail"); }
    std::string calls() const { return testing::readFile(dir.path() / "calls"); }
    std::filesystem::path unit() const {
        return home / ".config/systemd/user/com.tidora.agent.service";
    }
};

TEST(LoginItem, StatusFollowsTheProgramTheUnitFileAndSystemd) {
    LoginItemFixture f;
    EXPECT_EQ(f.item.status(), LoginItem::Status::notRegistered);
    EXPECT_EQ(f.calls(), "") << "no unit file: systemd is not asked";

    std::filesystem::create_directories(f.unit().parent_path());
    std::ofstream(f.unit()) << "[Unit]\n";
    const struct {
        const char* state;
        LoginItem::Status status;
    } cases[] = {
        {"enabled", LoginItem::Status::enabled},
        {"disabled", LoginItem::Status::notRegistered},
        {"masked", LoginItem::Status::unknown},
        {"", LoginItem::Status::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        f.setState(c.state);
        EXPECT_EQ(f.item.status(), c.status);
    }
    // The first 46 characters are the 43-character first is-enabled line plus the start of the
    // next call, showing that each status call asked systemd with the unit name.
    EXPECT_EQ(f.calls().substr(0, 46), "--user is-enabled com.tidora.agent.service\n--u");

    // A systemctl that cannot be run yields unknown rather than an error.
    SystemdLoginItem noSystemctl(f.bundle, "com.tidora.agent.plist", f.home,
                                 f.dir.path() / "missing");
    EXPECT_EQ(noSystemctl.status(), LoginItem::Status::unknown);

    std::filesystem::remove(f.bundle / "Contents/MacOS/TidoraAgent");
    // A missing agent program outranks everything else: the unit file still exists, yet the status
    // is notFound.
    EXPECT_EQ(f.item.status(), LoginItem::Status::notFound);
}

TEST(LoginItem, RegisterWritesTheUnitThenEnablesAndStartsIt) {
    LoginItemFixture f;
    f.item.register_();
    EXPECT_EQ(testing::readFile(f.unit()),
              SystemdLoginItem::unitText(f.bundle / "Contents/MacOS/TidoraAgent"));
    EXPECT_NE(testing::readFile(f.unit()).find("ExecStart=\"" + f.bundle.string() +
                                               "/Contents/MacOS/TidoraAgent\"\n"),
              std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(f.unit().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // Registering reloads systemd's unit list before enabling and starting the unit in one call.
    EXPECT_EQ(f.calls(), "--user daemon-reload\n--user enable --now com.tidora.agent.service\n");

    // Registering again replaces the file whole and leaves nothing beside it.
    std::ofstream(f.unit()) << "stale";
    f.item.register_();
    EXPECT_EQ(testing::readFile(f.unit()),
              SystemdLoginItem::unitText(f.bundle / "Contents/MacOS/TidoraAgent"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(f.unit().parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(LoginItem, RegisterFailuresNameTheirSource) {
    LoginItemFixture f;
    f.failSystemctl();
    try {
        f.item.register_();
        ADD_FAILURE() << "no error";
    } catch (const LoginItem::Error& error) {
        // The message is systemctl's error text with the surrounding spaces trimmed, the domain
        // names the program, and the code is its exit status.
        EXPECT_STREQ(error.what(), "Failed to connect to bus: No medium found");
        EXPECT_EQ(error.domain(), "systemctl");
        EXPECT_EQ(error.code(), 1);
    }
    EXPECT_TRUE(std::filesystem::exists(f.unit())) << "written before systemd was asked";

    LoginItemFixture missing;
    std::filesystem::remove(missing.bundle / "Contents/MacOS/TidoraAgent");
    try {
        missing.item.register_();
        ADD_FAILURE() << "no error";
    } catch (const LoginItem::Error& error) {
        // A missing agent program fails before anything is written or run, with ENOENT as an
        // errno-domain code.
        EXPECT_EQ(error.domain(), "errno");
        EXPECT_EQ(error.code(), ENOENT);
    }
    EXPECT_FALSE(std::filesystem::exists(missing.unit()));
    EXPECT_EQ(missing.calls(), "");
}

TEST(LoginItem, UnregisterDisablesThenRemovesTheUnit) {
    LoginItemFixture f;
    f.item.unregister();
    EXPECT_EQ(f.calls(), "") << "nothing registered, nothing to do";

    f.item.register_();
    f.setState("enabled");
    f.failSystemctl();
    // While systemd reports the unit enabled and systemctl fails, unregister throws and keeps the
    // file.
    EXPECT_THROW(f.item.unregister(), LoginItem::Error);
    EXPECT_TRUE(std::filesystem::exists(f.unit())) << "kept while systemd still holds it";

    // A unit that systemd could not be asked to disable but reports disabled is no registration.
    f.setState("disabled");
    f.item.unregister();
    EXPECT_FALSE(std::filesystem::exists(f.unit()));

    std::filesystem::remove(f.dir.path() / "fail");
    f.item.register_();
    std::filesystem::remove(f.dir.path() / "calls");
    f.item.unregister();
    EXPECT_FALSE(std::filesystem::exists(f.unit()));
    // Unregister reverses register's order: it disables and stops the unit first and reloads last.
    EXPECT_EQ(f.calls(), "--user disable --now com.tidora.agent.service\n--user daemon-reload\n");
    EXPECT_EQ(f.item.status(), LoginItem::Status::notRegistered);
}

TEST(LoginItem, UnitFilesQuoteThePathLiterally) {
    const struct {
        const char* path;
        const char* execStart;
    } cases[] = {
        {"/Applications/Tidora.app/Contents/MacOS/TidoraAgent",
         "ExecStart=\"/Applications/Tidora.app/Contents/MacOS/TidoraAgent\"\n"},
        {"/home/ann/My Apps/100% \"new\" $HOME\\x/TidoraAgent",
         "ExecStart=\"/home/ann/My Apps/100%% \\\"new\\\" $$HOME\\\\x/TidoraAgent\"\n"},
        {"/home/ann/Caf\u00e9/TidoraAgent", "ExecStart=\"/home/ann/Caf\u00e9/TidoraAgent\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Each path must appear double-quoted after ExecStart with % and $ doubled and quote and
        // backslash backslash-escaped, while non-ASCII UTF-8 passes through unchanged.
        const std::string text = SystemdLoginItem::unitText(c.path);
        EXPECT_NE(text.find(std::string("\n") + c.execStart), std::string::npos) << text;
        EXPECT_NE(text.find("\n[Install]\nWantedBy=default.target\n"), std::string::npos);
    }
    // A newline, a tab or bytes that are not valid UTF-8 make unitText throw; a newline would
    // otherwise begin a further directive line in the unit file.
    for (const char* path :
         {"/a\nExecStartPre=/bin/rm -rf ~/TidoraAgent", "/a\tb", "/bad\xff/TidoraAgent"}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(SystemdLoginItem::unitText(path), LoginItem::Error);
    }
    // A description is a label: its specifier sign is doubled and a backslash, which could join
    // the next line, is left out.
    const auto description = [](const char* text) {
        return SystemdUserUnit::unitText({.description = text, .command = {"/bin/true"}});
    };
    // The trailing backslash is dropped and % becomes %%, giving "50%% off".
    EXPECT_NE(description("50% off\\").find("\nDescription=50%% off\n"), std::string::npos);
    EXPECT_THROW(description("Drive\nExecStartPre=/bin/rm -rf ~"), LoginItem::Error);
    EXPECT_THROW(description("bad\xff"), LoginItem::Error);
    // A .plist suffix is replaced by .service; a name without it has .service appended.
    EXPECT_EQ(SystemdLoginItem::unitName("com.tidora.agent.plist"), "com.tidora.agent.service");
    EXPECT_EQ(SystemdLoginItem::unitName("other"), "other.service");
}

TEST(LoginItem, AUnitThatRestartsOnFailureStopsAfterItsBurst) {
    // A default Restart{} gives StartLimitIntervalSec=300, StartLimitBurst=5 and RestartSec=2, as
    // checked below.
    const std::string text =
        SystemdUserUnit::unitText({.description = "Drive",
                                   .command = {"/bin/true"},
                                   .restartOnFailure = SystemdUserUnit::Restart{}});
    // The start limit belongs to the unit, the restart to its service.
    EXPECT_NE(text.find("[Unit]\nDescription=Drive\nStartLimitIntervalSec=300\nStartLimitBurst="
                        "5\n\n[Service]\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nRestart=on-failure\nRestartSec=2\n"), std::string::npos) << text;
    // Without restartOnFailure the text holds no Restart directive at all.
    EXPECT_EQ(SystemdUserUnit::unitText({.description = "Drive", .command = {"/bin/true"}})
                  .find("Restart"),
              std::string::npos);
}

}  // namespace
}  // namespace tidora
