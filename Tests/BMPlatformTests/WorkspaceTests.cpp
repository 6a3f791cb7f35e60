/*
 * Tests SystemWorkspace against application bundles built in a temp folder. It reads a bundle's
 * identifier from Contents/Info.plist, in XML or binary form. It finds an application by
 * identifier within the given folders. It lists running processes whose program lies inside a
 * bundle in those folders, and it asks a process to quit. BundleProcess runs a copy of sleep from
 * inside a bundle, so the listing and terminate have real processes to work on. Each BundleProcess
 * kills and reaps its process when it goes out of scope.
 */
#include "BMPlatform/Workspace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <utility>

#include "Support/TempDir.h"

// Declared so that posix_spawn can hand the test's own environment to the child process.
extern char** environ;

namespace tidora {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// A binary property list: CFBundleIdentifier "com.example.Binary", CFBundleName "Binary".
const std::string binaryPlist(
    "\x62\x70\x6c\x69\x73\x74\x30\x30\xd2\x01\x02\x03\x04\x5f\x10\x12\x43\x46\x42\x75\x6e\x64\x6c"
    "\x65\x49\x64\x65\x6e\x74\x69\x66\x69\x65\x72\x5c\x43\x46\x42\x75\x6e\x64\x6c\x65\x4e\x61\x6d"
    "\x65\x5f\x10\x12\x63\x6f\x6d\x2e\x65\x78\x61\x6d\x70\x6c\x65\x2e\x42\x69\x6e\x61\x72\x79\x56"
    "\x42\x69\x6e\x61\x72\x79\x08\x0d\x22\x2f\x44\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00"
    "\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x4b",
    112);

// The CFBundleName key comes before the identifier, so a reader that took the first string in the
// file would get "X" instead of the identifier.
std::string xmlPlist(const std::string& identifier) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict><key>CFBundleName</key><string>X</string>"
           "<key>CFBundleIdentifier</key><string>" +
           identifier + "</string></dict></plist>\n";
}

// Makes "<folder>/<relative>" a bundle with the given Info.plist text and returns its path.
fs::path makeBundle(const TempDir& dir, const std::string& relative, const std::string& plist) {
    const fs::path bundle = dir.mkdir(relative);
    fs::create_directories(bundle / "Contents/MacOS");
    // An empty plist text writes no Info.plist at all; this is how the no-plist cases are built.
    if (!plist.empty()) std::ofstream(bundle / "Contents/Info.plist", std::ios::binary) << plist;
    return bundle;
}

TEST(Workspace, BundleIdentifierComesFromInfoPlist) {
    TempDir dir;
    const struct {
        const char* name;
        std::string plist;
        std::optional<std::string> identifier;
    } cases[] = {
        {"Xml.app", xmlPlist("com.Example.Xml"), "com.Example.Xml"},
        {"Binary.app", binaryPlist, "com.example.Binary"},
        {"NoPlist.app", "", std::nullopt},
        {"NoIdentifier.app",
         "<plist version=\"1.0\"><dict><key>CFBundleName</key><string>X</string></dict></plist>",
         std::nullopt},
        {"Garbage.app", "not a property list", std::nullopt},
    };
    // A missing file, a dict without the identifier key, and unparseable text must all give
    // nullopt rather than an error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SystemWorkspace::bundleIdentifier(makeBundle(dir, c.name, c.plist).string()),
                  c.identifier);
    }
}

TEST(Workspace, ApplicationPathLooksTwoLevelsDeepIgnoringCase) {
    TempDir dir;
    const auto editor = makeBundle(dir, "Applications/Editor.app", xmlPlist("com.Example.Editor"));
    const auto tool =
        makeBundle(dir, "Applications/Utilities/Tool.app", xmlPlist("com.example.tool"));
    makeBundle(dir, "Applications/A/B/Deep.app", xmlPlist("com.example.deep"));
    makeBundle(dir, "Applications/.Hidden/Secret.app", xmlPlist("com.example.secret"));
    const auto mine = makeBundle(dir, "Home/Applications/Mine.app", xmlPlist("com.example.mine"));
    // Only these two folders are searched, so applications installed elsewhere on the machine
    // cannot match.
    const SystemWorkspace workspace(
        {dir.str() + "/Applications", dir.str() + "/Home/Applications"});
    EXPECT_EQ(workspace.applicationPath("com.example.editor"), editor.string());
    // Matching ignores case: an upper-cased query still finds the bundle whose identifier is lower
    // case.
    EXPECT_EQ(workspace.applicationPath("COM.EXAMPLE.TOOL"), tool.string());
    EXPECT_EQ(workspace.applicationPath("com.example.mine"), mine.string());
    // Deep.app sits two folders below Applications, deeper than the search goes. Secret.app sits
    // under a folder whose name starts with a dot. Neither is found.
    EXPECT_FALSE(workspace.applicationPath("com.example.deep").has_value());
    EXPECT_FALSE(workspace.applicationPath("com.example.secret").has_value());
    EXPECT_FALSE(workspace.applicationPath("com.example.missing").has_value());
}

// A copy of sleep run as the program of a bundle, ended with the test. Once constructed, the
// process runs the copy: it holds one end of a pipe that closes on exec, and the constructor reads
// the other end to its end.
class BundleProcess {
public:
    explicit BundleProcess(const fs::path& program) {
        // copy_file throws if the target already exists, so each BundleProcess needs a program
        // path of its own.
        fs::copy_file("/bin/sleep", program);
        // Owner permissions are added so that the copy can be executed.
        fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
        const std::string path = program.string();
        // The argument 600 keeps sleep alive for ten minutes, well past the end of the test, which
        // kills it.
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("600"), nullptr};
        int execed[2];
        // If the pipe cannot be made, m_pid stays -1. pid() then reports the failure and the
        // destructor does nothing.
        if (::pipe2(execed, O_CLOEXEC) != 0) return;
        // No file actions are given, so the child inherits both pipe ends, and both close when it
        // execs.
        if (::posix_spawn(&m_pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) m_pid = -1;
        ::close(execed[1]);
        char byte = 0;
        // read returns 0 only once every write end has closed. The parent closed its own end
        // above, so this waits until the child has exec'd, or returns at once if the spawn failed.
        // Interrupted reads are retried.
        while (::read(execed[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::close(execed[0]);
    }
    ~BundleProcess() {
        // m_pid is at most 0 after a failed spawn or after wait(), so there is no process left to
        // kill.
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    pid_t pid() const { return m_pid; }
    // Waits for the process to end; its wait status.
    int wait() {
        int status = 0;
        ::waitpid(std::exchange(m_pid, -1), &status, 0);
        return status;
    }

private:
    pid_t m_pid = -1;
};

TEST(Workspace, RunningApplicationsAreProgramsOfBundlesInTheApplicationFolders) {
    TempDir dir;
    const auto editor = makeBundle(dir, "Applications/Editor.app", xmlPlist("com.Example.Editor"));
    const auto outside = makeBundle(dir, "Elsewhere/Other.app", xmlPlist("com.example.other"));
    // Plain.app has no Info.plist. Its process must still be listed, with no identifier.
    const auto plain = makeBundle(dir, "Applications/Plain.app", "");
    BundleProcess running(editor / "Contents/MacOS/editor");
    BundleProcess notInFolders(outside / "Contents/MacOS/other");
    BundleProcess noIdentifier(plain / "Contents/MacOS/plain");
    ASSERT_GT(running.pid(), 0);

    const SystemWorkspace workspace({dir.str() + "/Applications"});
    std::vector<RunningApplication> found = workspace.runningApplications();
    // The listing order is not relied on; sorting by bundle path puts Editor before Plain.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.bundlePath < b.bundlePath; });
    // Paths are compared in canonical form. Other.app is absent because Elsewhere is not one of
    // the application folders.
    EXPECT_EQ(found, (std::vector<RunningApplication>{
                         {running.pid(), fs::canonical(editor).string(), "com.Example.Editor"},
                         {noIdentifier.pid(), fs::canonical(plain).string(), std::nullopt}}));
}

TEST(Workspace, TerminateAsksOnlyAnExistingProcessToQuit) {
    TempDir dir;
    const auto editor = makeBundle(dir, "Applications/Editor.app", xmlPlist("com.example.editor"));
    BundleProcess running(editor / "Contents/MacOS/editor");
    ASSERT_GT(running.pid(), 0);
    const SystemWorkspace workspace({dir.str() + "/Applications"});

    EXPECT_TRUE(workspace.terminate(running.pid()));
    const int status = running.wait();
    // The wait status must show death by SIGTERM, a request to quit, rather than SIGKILL.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // Under kill, 0 and -1 address a process group or every process, so terminate must refuse
    // both.
    EXPECT_FALSE(workspace.terminate(0));
    EXPECT_FALSE(workspace.terminate(-1));
}

}  // namespace
}  // namespace tidora
