/*
 * Tests for the Git helper and for ProjectArtifactFinder, which reports build and dependency
 * folders that sit beside a project's marker file. Repository drives the real git to set up
 * repositories; FakeGit is a fixture copy of a git program that records its arguments into files
 * and reads its output, status and a "hang" switch from files beside it, so tests can check
 * exactly what was asked and can simulate failures and timeouts. Finder results carry the folder,
 * its project, a label, the project's last-touched date and whether the folder lies in a
 * repository and whether git's answer is unknown.
 */
#include "BMEngine/Disk/ProjectArtifactFinder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "BMEngine/Disk/Git.h"
#include "BMEngineTests/Scan/ScanTestSupport.h"
#include "BMPlatform/ProcessRunner.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::TempDir;
using Artifact = ProjectArtifactFinder::Found;

// A real git repository at `folder`, where commands run with a fixed identity.
class Repository {
public:
    // Creates the folder first, because git init runs inside it through -C.
    explicit Repository(std::filesystem::path folder) : m_folder(std::move(folder)) {
        std::filesystem::create_directories(m_folder);
        run({"init", "-q"});
    }
    void commitAll() {
        // "-f" also adds files that ignore rules would leave out, so node_modules becomes tracked
        // content.
        run({"add", "-A", "-f", "."});
        run({"-c", "user.name=Test", "-c", "user.email=test@example.com", "commit", "-q", "-m",
             "files"});
    }
    void run(std::vector<std::string> arguments) const {
        // Every command runs inside the repository folder, with a limit of 30 s.
        arguments.insert(arguments.begin(), {"-C", m_folder.string()});
        const ProcessResult result =
            runProcess({"/usr/bin/git", arguments, {}, std::chrono::seconds(30)});
        ASSERT_TRUE(result.succeeded()) << result.errors;
    }

private:
    std::filesystem::path m_folder;
};

// A copy of the fake git program in a folder of its own, steered through files beside it.
class FakeGit {
public:
    FakeGit() {
        std::filesystem::copy_file(
            std::filesystem::path(TIDORA_FIXTURES) / "fake-git", path());
    }
    std::filesystem::path path() const { return m_dir.path() / "git"; }
    // The default of 10 s matches the standard program's timeout.
    Git::Program program(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        return Git::Program{path().string(), timeout};
    }
    void set(const std::string& name, const std::string& text) const {
        std::ofstream(m_dir.path() / name) << text;
    }
    std::string read(const std::string& name) const {
        // A file that the fake never wrote reads back as an empty string.
        std::ifstream in(m_dir.path() / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    TempDir m_dir;
};

bool hasGit() { return Git::executable().has_value(); }

ProjectArtifactFinder finder(const TempDir& home, Git::Program git = Git::Program::standard(),
                             std::vector<std::string> excluded = {}, int maxDepth = 7) {
    // Roots are left unset here; passing an explicit empty list instead yields no finds at all.
    return ProjectArtifactFinder(home.str(), std::nullopt, maxDepth, excluded, std::move(git));
}

std::vector<std::string> paths(const std::vector<Artifact>& finds) {
    std::vector<std::string> out;
    for (const Artifact& find : finds) out.push_back(find.path);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Git, FindsTheInstalledProgram) {
    ASSERT_TRUE(hasGit()) << "git is installed by scripts/install-deps.sh";
    EXPECT_NE(std::find(Git::candidates.begin(), Git::candidates.end(), *Git::executable()),
              Git::candidates.end());
    EXPECT_EQ(Git::Program::standard().timeout, std::chrono::seconds(10));
}

// The search goes up from the starting folder and stops at the boundary, which is itself checked,
// and the nearest ".git" wins.
TEST(Git, RepositoryRootStopsAtTheBoundary) {
    TempDir dir;
    dir.mkdir("above/.git");
    dir.mkdir("above/home/a/b");
    const std::string home = (dir.path() / "above/home").string();
    // The repository above the boundary is never reached.
    EXPECT_EQ(Git::repositoryRoot(home + "/a/b", home), std::nullopt);
    // The boundary itself is searched; a ".git" file (a worktree's) counts as well.
    dir.file("above/home/.git", 10);
    EXPECT_EQ(Git::repositoryRoot(home + "/a/b", home), home);
    dir.mkdir("above/home/a/.git");
    EXPECT_EQ(Git::repositoryRoot(home + "/a/b", home), home + "/a");
}

TEST(Git, TrackedFilesComeFromARealRepository) {
    ASSERT_TRUE(hasGit());
    TempDir dir;
    Repository repository(dir.path());
    dir.file("src/main.c", 10);
    dir.file("out/tmp.o", 10);
    dir.file("*/untracked", 10);
    dir.file("[s]rc/untracked", 10);
    // Only src/main.c is committed; everything else stays untracked.
    repository.run({"add", "src/main.c"});
    repository.run(
        {"-c", "user.name=Test", "-c", "user.email=test@example.com", "commit", "-q", "-m", "src"});

    const std::string root = dir.str();
    EXPECT_EQ(Git::hasTrackedFiles(root + "/src", root), Git::Tracked::tracked);
    EXPECT_EQ(Git::hasTrackedFiles(root + "/out", root), Git::Tracked::untracked);
    // Folder names are paths, not patterns: "*" and "[s]rc" match nothing else.
    EXPECT_EQ(Git::hasTrackedFiles(root + "/*", root), Git::Tracked::untracked);
    EXPECT_EQ(Git::hasTrackedFiles(root + "/[s]rc", root), Git::Tracked::untracked);
    // The repository's own top folder and folders outside it are not asked about.
    EXPECT_EQ(Git::hasTrackedFiles(root, root), Git::Tracked::undetermined);
    EXPECT_EQ(Git::hasTrackedFiles(root + "2/src", root), Git::Tracked::undetermined);
    EXPECT_EQ(Git::hasTrackedFiles(root + "/src", root, Git::Program{std::nullopt}),
              Git::Tracked::undetermined);
}

// The relative path is passed as a single argument after "--", with literal pathspecs and
// NUL-separated output.
TEST(Git, AsksWithALiteralPathspecAndNoOptionalLocks) {
    FakeGit git;
    git.set("stdout", "");
    EXPECT_EQ(Git::hasTrackedFiles("/repo/a b/node_modules", "/repo", git.program()),
              Git::Tracked::untracked);
    EXPECT_EQ(git.read("arguments"),
              "--literal-pathspecs\n-C\n/repo\nls-files\n-z\n--\na b/node_modules\n");
    EXPECT_EQ(git.read("locks"), "0");

    // 18 path bytes plus a NUL make 19; any output at all counts as tracked.
    git.set("stdout", std::string("a b/node_modules/x\0", 19));
    EXPECT_EQ(Git::hasTrackedFiles("/repo/a b/node_modules", "/repo", git.program()),
              Git::Tracked::tracked);
    // stdout still holds a path here, so only the failing status makes the answer undetermined.
    git.set("status", "128");
    EXPECT_EQ(Git::hasTrackedFiles("/repo/a b/node_modules", "/repo", git.program()),
              Git::Tracked::undetermined);
}

TEST(Git, AHangingGitIsEndedAfterItsTimeOut) {
    FakeGit git;
    git.set("hang", "");
    // Had it run to its end, the hanging git would have said "nothing tracked".
    EXPECT_EQ(Git::hasTrackedFiles("/repo/node_modules", "/repo",
                                   git.program(std::chrono::milliseconds(300))),
              Git::Tracked::undetermined);
}

// A node_modules folder beside package.json is reported as npm packages, dated by the project's
// last-touched time.
TEST(ProjectArtifactFinder, NodeModulesBesidePackageJsonFollowsGit) {
    ASSERT_TRUE(hasGit());
    TempDir home;
    home.file("code/web/package.json", 10);
    home.file("code/web/node_modules/left-pad/index.js", 100);
    const std::string project = (home.path() / "code/web").string();
    const Date touched = ProjectArtifactFinder::lastTouched(project);

    // No repository: reported, and git is never asked.
    FakeGit neverAsked;
    EXPECT_EQ(finder(home, neverAsked.program()).find(),
              (std::vector<Artifact>{
                  {project + "/node_modules", project, "npm packages", touched, false, false}}));
    // The fake recorded no arguments, which shows it was never run.
    EXPECT_EQ(neverAsked.read("arguments"), "");

    // In a repository that tracks nothing under it: reported, in the repository.
    Repository repository(home.path() / "code");
    EXPECT_EQ(finder(home).find(), (std::vector<Artifact>{{project + "/node_modules", project,
                                                           "npm packages", touched, true, false}}));
    // Without a git program git's answer is unknown; the folder is still reported.
    EXPECT_EQ(finder(home, Git::Program{std::nullopt}).find(),
              (std::vector<Artifact>{
                  {project + "/node_modules", project, "npm packages", touched, true, true}}));

    // Once its content is committed it is source: never reported.
    repository.commitAll();
    // commitAll adds node_modules with "-f", so its files are now tracked and the folder is
    // dropped.
    EXPECT_EQ(finder(home).find(), std::vector<Artifact>{});
}

TEST(ProjectArtifactFinder, AHangingGitLeavesTheStateUndetermined) {
    TempDir home;
    home.mkdir("app/.git");
    home.file("app/Cargo.toml", 10);
    home.mkdir("app/target/debug");
    FakeGit git;
    git.set("hang", "");
    // The folder is still reported when git gives no answer in time, flagged as in a repository
    // with git's answer unknown.
    const auto finds = finder(home, git.program(std::chrono::milliseconds(300))).find();
    ASSERT_EQ(finds.size(), 1u);
    EXPECT_EQ(finds[0].label, "Rust build output");
    EXPECT_TRUE(finds[0].inRepository);
    EXPECT_TRUE(finds[0].gitUnknown);
}

// A folder counts only beside the marker file of its own kind, and names are matched with exact
// case. The walk does not go into node_modules, and a folder that holds its own .git is not
// reported.
TEST(ProjectArtifactFinder, RecognisesEachKindByItsOwnMarkers) {
    TempDir home;
    const struct {
        const char* folder;
        const char* marker;
        const char* label;
    } reported[] = {
        {"a/build", "build.gradle.kts", "Gradle build output"},
        {"b/.gradle", "settings.gradle", "Gradle cache"},
        {"c/.turbo", "turbo.json", "Turborepo cache"},
        {"d/Pods", "Podfile", "CocoaPods"},
        {"e/.build", "Package.swift", "Swift build output"},
        {"f/.dart_tool", "pubspec.yaml", "Dart tool cache"},
        {"g/.next", "package.json", "Next.js cache"},
    };
    for (const auto& c : reported) {
        home.mkdir(c.folder);
        home.file((std::filesystem::path(c.folder).parent_path() / c.marker).string(), 1);
    }
    // Not artefacts: a marker of another kind, a wrong case, no marker.
    home.file("x/settings.gradle", 1);
    home.mkdir("x/build");
    home.file("y/Cargo.toml", 1);
    home.mkdir("y/Target");
    home.mkdir("z/node_modules/inner/node_modules");
    home.file("z/node_modules/inner/package.json", 1);
    // A "target" without its marker is searched like any folder.
    home.file("t/target/sub/package.json", 1);
    home.mkdir("t/target/sub/node_modules");
    // An artefact folder that is a repository of its own.
    home.file("r/package.json", 1);
    home.mkdir("r/node_modules/.git");

    std::map<std::string, std::string> labels;
    for (const Artifact& find : finder(home, Git::Program{std::nullopt}).find())
        labels[find.path] = find.label;
    std::map<std::string, std::string> expected;
    for (const auto& c : reported) expected[(home.path() / c.folder).string()] = c.label;
    expected[(home.path() / "t/target/sub/node_modules").string()] = "npm packages";
    EXPECT_EQ(labels, expected);
}

// Level 7 below the root holds the l-series node_modules and is checked, while the m-series one
// lies at level 8. "WORK" excludes Work ignoring case but not work2, and bundles and hidden
// folders are skipped as well.
TEST(ProjectArtifactFinder, KeepsOutOfSkippedExcludedAndTooDeepFolders) {
    TempDir home;
    for (const char* project :
         {"Library/Caches/x", "Projects/Library", "Work/p", "work2/p", "Photos.photoslibrary/p",
          ".hidden/p", "l1/l2/l3/l4/l5/l6", "m1/m2/m3/m4/m5/m6/m7"}) {
        home.file(std::string(project) + "/package.json", 1);
        home.mkdir(std::string(project) + "/node_modules");
    }
    const auto finds =
        finder(home, Git::Program{std::nullopt}, {(home.path() / "WORK").string()}).find();
    // Level 7 is examined, level 8 is not; Library is skipped only directly inside the home folder.
    EXPECT_EQ(paths(finds),
              (std::vector<std::string>{(home.path() / "Projects/Library/node_modules").string(),
                                        (home.path() / "l1/l2/l3/l4/l5/l6/node_modules").string(),
                                        (home.path() / "work2/p/node_modules").string()}));
    // Roots other than the home folder do not skip a level-1 Library.
    ProjectArtifactFinder other(home.str(),
                                std::vector<std::string>{(home.path() / "Library").string()}, 7, {},
                                Git::Program{std::nullopt});
    // An explicit root of home/Library is searched normally, so its deeper project is found.
    EXPECT_EQ(paths(other.find()),
              (std::vector<std::string>{(home.path() / "Library/Caches/x/node_modules").string()}));
    // An explicitly empty list of roots yields no finds at all.
    EXPECT_EQ(ProjectArtifactFinder(home.str(), std::vector<std::string>{}, 7, {}).find(),
              std::vector<Artifact>{});
}

// Only folders at depths 1 to 3 are passed to the callback; hidden ones and the contents of
// Library are left out, but Library itself is passed.
TEST(ProjectArtifactFinder, ReportsFoldersOfTheFirstThreeLevelsToTheCallback) {
    TempDir home;
    home.mkdir("Library/Caches");
    home.mkdir(".config/x");
    home.mkdir("a/b/c/d");
    std::vector<std::string> folders;
    finder(home, Git::Program{std::nullopt}).find([&](const std::string& path) {
        folders.push_back(path);
    });
    std::sort(folders.begin(), folders.end());
    const std::string h = home.str();
    EXPECT_EQ(folders,
              (std::vector<std::string>{h + "/Library", h + "/a", h + "/a/b", h + "/a/b/c"}));
}

// lastTouched is the latest modification time among the project's direct entries, leaving out
// artefact folders, .git and .DS_Store; with nothing left, or with no folder at all, it is
// distantPast. In the second case it keeps sub-second precision: 1,600,000,000 s plus 250,000,000
// ns gives 1,600,000,000,250,000 µs.
TEST(ProjectArtifactFinder, LastTouchedDatesTheProjectsOwnEntries) {
    TempDir dir;
    dir.mkdir("p/node_modules");
    dir.mkdir("p/.git");
    dir.file("p/.DS_Store", 1);
    const std::string project = (dir.path() / "p").string();
    testing::setModified(dir.path() / "p/node_modules", 1900000000);
    EXPECT_EQ(ProjectArtifactFinder::lastTouched(project), ProjectArtifactFinder::distantPast);
    EXPECT_EQ(ProjectArtifactFinder::lastTouched(project + "/missing"),
              ProjectArtifactFinder::distantPast);

    dir.file("p/src/main.rs", 1);
    dir.link("p/link", "/nowhere");
    testing::setModified(dir.path() / "p/src", 1600000000, 250000000);
    testing::setModified(dir.path() / "p/link", 1500000000);
    EXPECT_EQ(ProjectArtifactFinder::lastTouched(project),
              Date::fromMicrosecondsSince1970(1600000000250000));
}

}  // namespace
}  // namespace tidora
