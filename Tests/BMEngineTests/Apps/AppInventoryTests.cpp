/*
 * Tests the app inventory against application bundles built in temporary folders. It covers which
 * folders under the roots count as bundles, and how a bundle's Info.plist, written as XML or as
 * libplist binary, becomes an InstalledApp. It also covers when an app may not be uninstalled, how
 * lists are sorted and filtered, and how free text resolves to one app or throws a BMError. The
 * blocker strings are compared word for word with the inventory's messages. HomeOverride points
 * HOME at a temporary folder where "~" must resolve there.
 */
#include "BMEngine/Apps/AppInventory.h"

#include <gtest/gtest.h>

#include <plist/plist.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "BMEngine/Scan/DirectorySizer.h"
#include "BMProtocol/BMError.h"
#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::TempDir;
using Info = std::vector<std::pair<std::string, std::string>>;

// Picks the encoding bundle writes, so tests can run the same checks over both property list
// formats.
enum class PlistFormat { xml, binary };

// Makes an application bundle "<root>/<relative>" whose Contents/Info.plist holds the given texts;
// returns its path.
std::string bundle(const std::filesystem::path& root, const std::string& relative, const Info& info,
                   PlistFormat format = PlistFormat::xml) {
    const auto path = root / relative;
    std::filesystem::create_directories(path / "Contents/MacOS");
    // The 3000-byte program file keeps every measured bundle size above 3000 bytes, which the size
    // checks rely on.
    std::ofstream(path / "Contents/MacOS/program") << std::string(3000, 'x');
    // Binary mode writes the serialised property list bytes unchanged.
    std::ofstream plist(path / "Contents/Info.plist", std::ios::binary);
    if (format == PlistFormat::xml) {
        plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                 "<plist version=\"1.0\">\n<dict>\n";
        // Keys and values go into the XML as raw text with no escaping, so Info entries must not
        // contain "<" or "&".
        for (const auto& [key, value] : info)
            plist << "  <key>" << key << "</key>\n  <string>" << value << "</string>\n";
        // Every XML dictionary ends with an integer entry, so reading has to cope with values that
        // are not strings.
        plist
            << "  <key>LSMinimumSystemVersion</key>\n  <integer>12</integer>\n</dict>\n</plist>\n";
    } else {
        // The binary form builds the same string entries in a libplist dictionary and serialises
        // it. The buffer is released with plist_to_bin_free and the dictionary with plist_free
        // once written.
        plist_t dictionary = plist_new_dict();
        for (const auto& [key, value] : info)
            plist_dict_set_item(dictionary, key.c_str(), plist_new_string(value.c_str()));
        char* data = nullptr;
        uint32_t length = 0;
        plist_to_bin(dictionary, &data, &length);
        plist.write(data, length);
        plist_to_bin_free(data);
        plist_free(dictionary);
    }
    return path.string();
}

std::string bundle(const TempDir& dir, const std::string& relative, const Info& info,
                   PlistFormat format = PlistFormat::xml) {
    return bundle(dir.path(), relative, info, format);
}

// Keeps list order so tests can compare the inventory's sorting directly.
std::vector<std::string> namesOf(const std::vector<InstalledApp>& apps) {
    std::vector<std::string> names;
    for (const auto& app : apps) names.push_back(app.name);
    return names;
}

const std::string selfBlocker =
    "Tidora cannot uninstall itself. Quit it and drag it to the Trash in Finder.";
const std::string appleBlocker = "Apple apps are part of macOS and cannot be removed.";
const std::string ownerBlocker =
    "The app is owned by another user or root (e.g. App Store or installer package). Removing it "
    "needs admin "
    "rights, which Tidora does not have yet \u2014 drag it to the Trash in Finder.";
const std::string noIDBlocker =
    "The app has no bundle identifier; its leftovers cannot be identified safely.";

TEST(AppInventory, HasTheStandardRoots) {
    // The system Applications folder comes first, then the Applications folder under the given
    // home.
    EXPECT_EQ(AppInventory::standard("/home/me").roots,
              (std::vector<std::string>{"/Applications", "/home/me/Applications"}));
}

// Lays out bundles one and two levels down among decoys. These are hidden names at the top level,
// a bundle three levels deep, a non-bundle folder, a plain file called Plain.app, a text file, two
// symlinks and a missing root.
TEST(AppInventory, FindsBundlesInEachRootAndOneFolderDown) {
    TempDir dir;
    const auto system = dir.mkdir("system");
    const auto user = dir.mkdir("user");
    for (const char* name : {"b.app", "Zed.app", ".Hidden.app", "Utilities/Y.app",
                             "Utilities/.Z.app", "Utilities/notes", "Deep/Inner/W.app", "C.app"}) {
        std::filesystem::create_directories(system / name);
    }
    // Plain.app is a regular file yet still appears in bundlePaths, so listing goes by name;
    // describe is what rejects such files.
    std::ofstream(system / "Plain.app") << "not a folder";
    std::ofstream(system / "readme.txt") << "x";
    std::filesystem::create_directories(user / "D.app");
    // Neither symlink is followed: Linked.app and the bundles reached through Tools are absent
    // from the expected list.
    std::filesystem::create_symlink(system / "b.app", user / "Linked.app");
    std::filesystem::create_symlink(system / "Utilities", user / "Tools");

    // A missing root adds nothing and raises no error.
    const AppInventory inventory(
        {system.string(), user.string(), (dir.path() / "missing").string()});
    const std::string s = system.string(), u = user.string();
    // Capitals sort before small letters; second-level names are not checked for a leading ".".
    EXPECT_EQ(inventory.bundlePaths(), (std::vector<std::string>{
                                           s + "/C.app",
                                           s + "/Plain.app",
                                           s + "/Utilities/.Z.app",
                                           s + "/Utilities/Y.app",
                                           s + "/Zed.app",
                                           s + "/b.app",
                                           u + "/D.app",
                                       }));
}

// Runs the same checks on a bundle in both encodings. The identifier keeps its case in the result,
// yet it still matches the lower-case entry in running. The display name wins over CFBundleName.
TEST(AppInventory, DescribesABundleFromItsInfoDictionary) {
    TempDir dir;
    const std::set<std::string> running{"com.example.editor"};
    for (const auto format : {PlistFormat::xml, PlistFormat::binary}) {
        SCOPED_TRACE(format == PlistFormat::xml ? "XML" : "binary");
        const auto path = bundle(dir, format == PlistFormat::xml ? "x/Editor.app" : "b/Editor.app",
                                 {{"CFBundleIdentifier", "com.Example.Editor"},
                                  {"CFBundleDisplayName", "Editor Deluxe"},
                                  {"CFBundleName", "Editor"},
                                  {"CFBundleShortVersionString", "2.1"}},
                                 format);
        // The receipt under Contents/_MASReceipt is what makes the expected isAppStore true.
        std::filesystem::create_directories(path + "/Contents/_MASReceipt");
        std::ofstream(path + "/Contents/_MASReceipt/receipt") << "r";
        // With false the size stays unmeasured, matching the nullopt sizeBytes of the expected
        // value.
        const auto app = AppInventory::describe(path, false, running);
        ASSERT_TRUE(app);
        InstalledApp expected;
        expected.bundleID = "com.Example.Editor";
        expected.name = "Editor Deluxe";
        expected.version = "2.1";
        expected.path = path;
        expected.isAppStore = true;
        expected.isRunning = true;
        expected.canUninstall = true;
        EXPECT_EQ(*app, expected);

        // A trailing slash still describes the bundle. true measures it to the same byte count as
        // DirectorySizer, and an empty running set clears isRunning.
        const auto measured = AppInventory::describe(path + "/", true, {});
        ASSERT_TRUE(measured && measured->sizeBytes);
        EXPECT_EQ(*measured->sizeBytes, DirectorySizer::measure(path).bytes);
        EXPECT_GT(*measured->sizeBytes, 3000);
        EXPECT_FALSE(measured->isRunning);
    }
}

// The name falls back from display name to bundle name to the file name without ".app", and an
// empty name counts as missing. An empty version string is kept as "" rather than nullopt.
TEST(AppInventory, NamesAnAppFromWhatItsDictionaryHas) {
    TempDir dir;
    const struct {
        const char* why;
        Info info;
        std::string name;
        std::optional<std::string> version;
    } cases[] = {
        {"display name first",
         {{"CFBundleDisplayName", "Shown"}, {"CFBundleName", "Plain"}},
         "Shown",
         std::nullopt},
        {"empty display name",
         {{"CFBundleDisplayName", ""}, {"CFBundleName", "Plain"}},
         "Plain",
         std::nullopt},
        {"file name last",
         {{"CFBundleName", ""}, {"CFBundleShortVersionString", ""}},
         "My Tool",
         ""},
    };
    // Each case gets its own numbered folder, so bundles with the same file name never overwrite
    // each other.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto path = bundle(dir, std::to_string(n++) + "/My Tool.app", c.info);
        const auto app = AppInventory::describe(path, false, {});
        ASSERT_TRUE(app);
        EXPECT_EQ(app->name, c.name);
        EXPECT_EQ(app->version, c.version);
    }
    // A bundle without an info dictionary, and a plain file that only looks like a bundle.
    const auto bare = dir.mkdir("bare/Bare Tool.app");
    const auto app = AppInventory::describe(bare.string(), false, {});
    ASSERT_TRUE(app);
    EXPECT_EQ(app->name, "Bare Tool");
    EXPECT_EQ(app->version, std::nullopt);
    EXPECT_EQ(app->bundleID, std::nullopt);
    EXPECT_FALSE(app->canUninstall);
    EXPECT_EQ(app->uninstallBlocker, noIDBlocker);
    // A regular file ending in .app and a path that does not exist both give nullopt.
    EXPECT_EQ(AppInventory::describe(dir.file("Fake.app", 10).string(), false, {}), std::nullopt);
    EXPECT_EQ(AppInventory::describe((dir.path() / "Missing.app").string(), false, {}),
              std::nullopt);
}

// The program's own identifier and Apple identifiers are recognised ignoring case. Apple apps are
// found by the "com.apple." prefix, so a bare "com.apple" is not one. An empty identifier counts
// as none, and canUninstall is exactly the absence of a blocker.
TEST(AppInventory, DecidesWhetherAnAppMayBeUninstalled) {
    TempDir dir;
    const struct {
        const char* id;
        bool apple;
        std::optional<std::string> blocker;
    } cases[] = {
        {"COM.Tidora.App", false, selfBlocker},
        {"Com.Apple.Safari", true, appleBlocker},
        {"com.apple", false, std::nullopt},
        {"", false, noIDBlocker},  // an empty identifier identifies nothing
        {"com.example.editor", false, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto path =
            bundle(dir, std::to_string(n++) + "/App.app", {{"CFBundleIdentifier", c.id}});
        const auto app = AppInventory::describe(path, false, {});
        ASSERT_TRUE(app);
        EXPECT_EQ(app->isApple, c.apple);
        EXPECT_EQ(app->uninstallBlocker, c.blocker);
        EXPECT_EQ(app->canUninstall, !c.blocker);
    }
}

// Whether another user than the owner (uid 65534, or the test's own user when it is not root)
// sees the blocker of a bundle it may not remove.
TEST(AppInventory, BlocksAnAppTheUserMayNotRemove) {
    TempDir dir;
    // 0755 lets uid 65534 walk into the temporary folder to reach the bundle.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    const auto root = dir.mkdir("Applications");
    const auto path = bundle(root, "Locked.app", {{"CFBundleIdentifier", "com.example.locked"}});
    std::filesystem::permissions(path, std::filesystem::perms(0755));
    // When not root, a read-only parent keeps this user from removing the bundle. The permissions
    // are restored before any assertion, so TempDir can still delete the folder if the test fails.
    if (::geteuid() != 0) {
        std::filesystem::permissions(root, std::filesystem::perms(0555));
        const auto app = AppInventory::describe(path, false, {});
        std::filesystem::permissions(root, std::filesystem::perms(0755));
        ASSERT_TRUE(app);
        EXPECT_EQ(app->uninstallBlocker, ownerBlocker);
        return;
    }
    // As root the bundle is writable, so the check runs in a forked child that drops to uid and
    // gid 65534.
    EXPECT_TRUE(AppInventory::isWritable(path));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // setgid must come before setuid, because once the uid is dropped the process may no
        // longer change its group. Exit 3 reports that the switch failed.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        // The child reports through its exit status: 0 passes, 1 is the wrong blocker, 2 means
        // nothing was described. _exit skips the test framework's exit handling in the forked
        // copy.
        const auto app = AppInventory::describe(path, false, {});
        ::_exit(!app ? 2 : app->uninstallBlocker == ownerBlocker && !app->canUninstall ? 0 : 1);
    }
    int status = 0;
    // The parent requires a normal exit with status 0.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// HOME points at a temporary folder for one test.
class HomeOverride {
public:
    explicit HomeOverride(const std::string& home) {
        // Remembers HOME only if it is set, so the destructor can restore it or unset it.
        if (const char* old = std::getenv("HOME")) m_old = old;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~HomeOverride() {
        if (m_old)
            ::setenv("HOME", m_old->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

private:
    // Empty when HOME was unset before the override.
    std::optional<std::string> m_old;
};

// Names are compared ignoring case, and "Émile" sorts among the E's. Bundles one folder down are
// included, while Broken.app, a plain file, is dropped. Beta, with no name entries, is named from
// its binary plist's file name. The com.apple bundle is left out unless includeApple is set.
TEST(AppInventoryThreads, ListsAppsSortedByNameWithoutAppleUnlessAsked) {
    TempDir dir;
    const auto root = dir.mkdir("Applications");
    bundle(root, "zeta.app", {{"CFBundleIdentifier", "org.zeta"}, {"CFBundleName", "zeta"}});
    bundle(root, "A2.app", {{"CFBundleIdentifier", "org.a2"}, {"CFBundleName", "alpha"}});
    bundle(root, "A1.app", {{"CFBundleIdentifier", "org.a1"}, {"CFBundleName", "Alpha"}});
    bundle(root, "Emile.app",
           {{"CFBundleIdentifier", "org.emile"}, {"CFBundleName", "\u00c9mile"}});
    bundle(root, "Beta.app", {{"CFBundleIdentifier", "org.beta"}}, PlistFormat::binary);
    bundle(root, "Utilities/Safari.app",
           {{"CFBundleIdentifier", "COM.APPLE.Safari"}, {"CFBundleName", "Safari"}});
    for (int i = 0; i < 10; ++i)
        bundle(root, "More/Tool" + std::to_string(i) + ".app",
               {{"CFBundleIdentifier", "org.t" + std::to_string(i)}});
    std::ofstream(root / "Broken.app") << "x";
    const AppInventory inventory({root.string()});

    // Only Beta's identifier is in the running set, so only Beta is marked running.
    const auto apps = inventory.list({.includeSizes = false, .includeApple = false}, {"org.beta"});
    std::vector<std::string> expected{"Alpha", "alpha", "Beta", "\u00c9mile"};
    for (int i = 0; i < 10; ++i) expected.push_back("Tool" + std::to_string(i));
    expected.push_back("zeta");
    EXPECT_EQ(namesOf(apps), expected);
    for (const auto& app : apps) {
        EXPECT_EQ(app.sizeBytes, std::nullopt);
        EXPECT_EQ(app.isRunning, app.name == "Beta");
    }

    // includeApple adds exactly one app, the com.apple bundle with the Apple blocker, and
    // includeSizes measures every app.
    const auto withApple = inventory.list({.includeSizes = true, .includeApple = true}, {});
    ASSERT_EQ(withApple.size(), apps.size() + 1);
    const auto safari = std::find_if(withApple.begin(), withApple.end(),
                                     [](const auto& a) { return a.name == "Safari"; });
    ASSERT_NE(safari, withApple.end());
    EXPECT_EQ(safari->uninstallBlocker, appleBlocker);
    for (const auto& app : withApple) EXPECT_TRUE(app.sizeBytes && *app.sizeBytes > 0) << app.name;
}

// find accepts a padded name, the identifier in any case, and the file name without ".app" in any
// case. It also accepts a full path or a "~" path, and a name with a space in another case. Every
// app it returns is measured.
TEST(AppInventoryThreads, FindsTheAppAUserMeans) {
    TempDir dir;
    const auto system = dir.mkdir("Applications");
    const auto home = dir.mkdir("home");
    const auto user = dir.mkdir("home/Applications");
    // The override must outlive the find calls, because "~/Applications/Home Tool.app" expands
    // against HOME.
    const HomeOverride homeOverride(home.string());
    const auto editorPath =
        bundle(system, "EditorBundle.app",
               {{"CFBundleIdentifier", "com.example.Editor"}, {"CFBundleName", "Editor"}});
    // Editorial's name starts with "Editor", yet "Editor" and "editorbundle" still resolve to
    // EditorBundle.app alone.
    bundle(system, "Editorial.app", {{"CFBundleIdentifier", "com.example.editorial"}});
    bundle(system, "Safari.app", {{"CFBundleIdentifier", "com.apple.Safari"}});
    const auto selfPath = bundle(system, "Tidora.app", {{"CFBundleIdentifier", "com.tidora.app"}});
    const auto homePath = bundle(user, "Home Tool.app", {{"CFBundleIdentifier", "org.home.tool"}});
    const AppInventory inventory({system.string(), user.string()});

    const struct {
        std::string text;
        std::string path;
    } found[] = {
        {"  Editor\t", editorPath},
        {"COM.EXAMPLE.EDITOR", editorPath},
        {"editorbundle", editorPath},
        {editorPath, editorPath},
        {"~/Applications/Home Tool.app", homePath},
        {"home tool", homePath},
    };
    for (const auto& c : found) {
        SCOPED_TRACE(c.text);
        const InstalledApp app = inventory.find(c.text, {});
        EXPECT_EQ(app.path, c.path);
        EXPECT_TRUE(app.sizeBytes && *app.sizeBytes > 0);
    }

    const InstalledApp safari = inventory.find("safari", {});
    EXPECT_EQ(safari.uninstallBlocker, appleBlocker);
    // The program's own bundle is found like any other but carries the self blocker.
    const InstalledApp self = inventory.find(selfPath, {});
    EXPECT_FALSE(self.canUninstall);
    EXPECT_EQ(self.uninstallBlocker, selfBlocker);
}

// Text ending in ".app", including an unknown "~user" form, is taken as a path and reported as "No
// application at" plus the text as written. Other text is searched by name after trimming, so
// blanks report ''. For "hoto" the message names five of the six names that contain it, in name
// order, and PhotoSync is not shown. " TWIN " matches two CFBundleName entries and one file name.
// It lists each app with its identifier, or "?" when it has none, and its path.
TEST(AppInventoryThreads, ExplainsWhyNothingOrSeveralMatch) {
    TempDir dir;
    const auto root = dir.mkdir("Applications");
    int n = 0;
    for (const char* name : {"Photo Booth", "Photo Editor", "Photos", "PhotoSync",
                             "Photo Slideshow", "Photo Viewer"}) {
        bundle(root, std::string(name) + ".app",
               {{"CFBundleIdentifier", "org.photo" + std::to_string(n++)}});
    }
    const auto twinA =
        bundle(root, "TwinA.app", {{"CFBundleIdentifier", "org.twin.a"}, {"CFBundleName", "Twin"}});
    const auto twinB = bundle(root, "Other/TwinB.app", {{"CFBundleName", "Twin"}});
    const auto fileNamed = bundle(
        root, "twin.app", {{"CFBundleIdentifier", "org.twin.file"}, {"CFBundleName", "Not Twin"}});
    const AppInventory inventory({root.string()});

    const struct {
        std::string text;
        BMErrorCode code;
        std::string message;
    } cases[] = {
        {"/nowhere/X.app", BMErrorCode::appNotFound, "No application at /nowhere/X.app"},
        {"~no-such-user-here/X.app", BMErrorCode::appNotFound,
         "No application at ~no-such-user-here/X.app"},
        {dir.file("Plain.app", 3).string(), BMErrorCode::appNotFound,
         "No application at " + dir.str() + "/Plain.app"},
        {"/tmp/folder", BMErrorCode::appNotFound, "No installed app matches '/tmp/folder'."},
        {"  ", BMErrorCode::appNotFound, "No installed app matches ''."},
        {"hoto", BMErrorCode::appNotFound,
         "No installed app matches 'hoto'. Did you mean: Photo Booth, Photo Editor, Photo "
         "Slideshow, Photo Viewer, "
         "Photos?"},
        {" TWIN ", BMErrorCode::ambiguousApp,
         "Several apps match 'TWIN': Not Twin (org.twin.file) at " + fileNamed + "; Twin (?) at " +
             twinB + "; Twin (org.twin.a) at " + twinA + ". Use the bundle id or path."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A find that returns instead of throwing is recorded as a failure; exceptions that are
        // not BMError escape and fail the test.
        try {
            inventory.find(c.text, {});
            ADD_FAILURE() << "found an application";
        } catch (const BMError& error) {
            EXPECT_EQ(error.code, c.code);
            EXPECT_EQ(error.message, c.message);
        }
    }
}

}  // namespace
}  // namespace tidora
