/*
 * Tests the leftover finder against a home Library filled with files named after
 * com.example.editor and its neighbours. find takes the app being removed and the other installed
 * apps. It returns targets with a path, a kind label, the identifier and whether the identifier or
 * the app name matched. The tests cover matching by identifier and by name, how other apps' claims
 * remove targets, and team group containers. They also check that a place found both ways is
 * reported once, by identifier. Expected vectors are compared whole, so target order counts.
 */
#include "BMEngine/Apps/LeftoverFinder.h"

#include <gtest/gtest.h>

#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::TempDir;
using Match = LeftoverTarget::Match;

// Fills only identifier, name, path and team; every other InstalledApp field keeps its default.
InstalledApp app(std::optional<std::string> bundleID, const std::string& name,
                 const std::string& path, std::optional<std::string> teamID = std::nullopt) {
    InstalledApp out;
    out.bundleID = std::move(bundleID);
    out.name = name;
    out.path = path;
    out.teamID = std::move(teamID);
    return out;
}

// The identifier has capitals while the files use lower case, apart from one Caches folder, so
// matching must ignore case.
const InstalledApp editor = app("com.example.Editor", "Editor", "/Applications/Editor.app");

// The Library of a home folder with data of com.example.editor and its neighbours.
class LeftoverFinderTest : public ::testing::Test {
protected:
    LeftoverFinderTest() {
        // The neighbours com.example.editorial, com.example.editor.agent and com.other.app share
        // prefixes or places with the editor's data. Tests can then check that matching stops at
        // whole identifier pieces.
        for (const char* file : {
                 "Preferences/com.example.editor.plist",
                 "Preferences/ByHost/com.example.editor.0A1B2C3D-1111-2222-3333-444455556666.plist",
                 "Preferences/ByHost/"
                 "com.example.editor.agent.0A1B2C3D-1111-2222-3333-444455556666.plist",
                 "Saved Application State/com.example.editor.savedState/data.data",
                 "HTTPStorages/com.example.editor.binarycookies",
                 "Containers/com.example.editor/Data/file",
                 "Caches/Com.Example.Editor/cache.db",
                 "LaunchAgents/com.example.editor.agent.plist",
                 "LaunchAgents/com.example.editor.helper.plist",
                 "Application Support/com.example.editorial/settings",
                 "Application Support/com.example.editor/settings",
                 "Group Containers/group.com.example.editor.shared/file",
                 "Group Containers/group.com.example.editor.agent/file",
                 "Group Containers/group.com.example.editorial/file",
                 "Group Containers/abcde12345.com.example.editor/file",
                 "Group Containers/abcde12345.com.example.editorial/file",
                 "Group Containers/abcde12345.com.example.editor.agent.ipc/file",
                 "Cookies/com.other.app.binarycookies",
             }) {
            m_home.file(std::string("Library/") + file);
        }
    }

    std::string library(const std::string& relative) const {
        return m_home.str() + "/Library/" + relative;
    }
    // Each call makes a fresh finder rooted at the fixture's home.
    LeftoverFinder finder() const { return LeftoverFinder(m_home.str()); }
    const TempDir& home() const { return m_home; }

private:
    TempDir m_home;
};

// Each target is the entry directly inside a Library place: the Containers folder rather than
// Data/file, the savedState folder rather than data.data. The identifier must be followed by "."
// or the end. Names starting with com.example.editor.agent still count as the editor's while no
// other app claims them.
TEST_F(LeftoverFinderTest, FindsTheDataNamedAfterTheIdentifier) {
    const std::string id = "com.example.Editor";
    const std::vector<LeftoverTarget> expected{
        {library("Application Support/com.example.editor"), "Application Support", id,
         Match::bundleID},
        {library("Caches/Com.Example.Editor"), "Caches", id, Match::bundleID},
        {library("Containers/com.example.editor"), "Sandbox container", id, Match::bundleID},
        {library("Group Containers/group.com.example.editor.agent"), "Shared group container", id,
         Match::bundleID},
        {library("Group Containers/group.com.example.editor.shared"), "Shared group container", id,
         Match::bundleID},
        {library("HTTPStorages/com.example.editor.binarycookies"), "HTTP storage", id,
         Match::bundleID},
        {library("LaunchAgents/com.example.editor.agent.plist"), "Launch agent", id,
         Match::bundleID},
        {library("LaunchAgents/com.example.editor.helper.plist"), "Launch agent", id,
         Match::bundleID},
        {library(
             "Preferences/ByHost/com.example.editor.0A1B2C3D-1111-2222-3333-444455556666.plist"),
         "Preferences (this Mac)", id, Match::bundleID},
        {library("Preferences/ByHost/"
                 "com.example.editor.agent.0A1B2C3D-1111-2222-3333-444455556666.plist"),
         "Preferences (this Mac)", id, Match::bundleID},
        {library("Preferences/com.example.editor.plist"), "Preferences", id, Match::bundleID},
        {library("Saved Application State/com.example.editor.savedState"), "Saved window state", id,
         Match::bundleID},
    };
    // Nothing named com.example.editorial is taken, and without a team identifier no team container.
    EXPECT_EQ(finder().find(editor, {}), expected);
}

// With the agent installed, entries named after its identifier are left to it, while the editor
// keeps its own helper, ByHost and shared group entries.
TEST_F(LeftoverFinderTest, LeavesAnotherInstalledApplicationItsData) {
    const InstalledApp agent =
        app("com.example.editor.agent", "Editor Agent", "/Applications/Editor Agent.app");
    const auto targets = finder().find(editor, {agent});
    std::vector<std::string> paths;
    for (const auto& target : targets) paths.push_back(target.path);
    for (const char* theirs : {
             "LaunchAgents/com.example.editor.agent.plist",
             "Preferences/ByHost/"
             "com.example.editor.agent.0A1B2C3D-1111-2222-3333-444455556666.plist",
             "Group Containers/group.com.example.editor.agent",
         }) {
        SCOPED_TRACE(theirs);
        EXPECT_EQ(std::count(paths.begin(), paths.end(), library(theirs)), 0);
    }
    for (const char* ours : {
             "LaunchAgents/com.example.editor.helper.plist",
             "Preferences/ByHost/com.example.editor.0A1B2C3D-1111-2222-3333-444455556666.plist",
             "Group Containers/group.com.example.editor.shared",
         }) {
        SCOPED_TRACE(ours);
        EXPECT_EQ(std::count(paths.begin(), paths.end(), library(ours)), 1);
    }
    // The 12 identifier matches of the previous test, minus the three the agent claims, leaves 9.
    EXPECT_EQ(targets.size(), 9u);
}

// Team containers are named "<team>.<identifier>" and are taken only for an app with a team
// identifier, matched ignoring case. The identifier must be whole there too, so editorial and
// editor do not take each other's. An installed agent claims the ".agent.ipc" container.
TEST_F(LeftoverFinderTest, TakesTeamContainersOnlyForTheTeamAndWholeIdentifiers) {
    const auto teamTargets = [&](const InstalledApp& target,
                                 const std::vector<InstalledApp>& others) {
        std::vector<std::string> out;
        for (const auto& t : finder().find(target, others)) {
            if (t.path.find("/abcde12345.") != std::string::npos) out.push_back(t.path);
        }
        return out;
    };
    const InstalledApp signed_ =
        app("com.example.editor", "Editor", "/Applications/Editor.app", "ABCDE12345");
    EXPECT_EQ(teamTargets(signed_, {}),
              (std::vector<std::string>{
                  library("Group Containers/abcde12345.com.example.editor"),
                  library("Group Containers/abcde12345.com.example.editor.agent.ipc")}));
    const InstalledApp agent =
        app("com.example.editor.agent", "Agent", "/Applications/Agent.app", "ABCDE12345");
    EXPECT_EQ(
        teamTargets(signed_, {agent}),
        (std::vector<std::string>{library("Group Containers/abcde12345.com.example.editor")}));
    // editor has no team identifier, so no team container is returned for it.
    EXPECT_TRUE(teamTargets(editor, {}).empty());
    const InstalledApp editorial =
        app("com.example.editorial", "Editorial", "/Applications/Editorial.app", "ABCDE12345");
    EXPECT_EQ(
        teamTargets(editorial, {}),
        (std::vector<std::string>{library("Group Containers/abcde12345.com.example.editorial")}));
}

// Folders in Application Support, Caches and Logs match the app name ignoring case and spaces, as
// "NotesPro" shows. Preferences is not searched by name. Apps named "Foo" and "Code" find nothing
// although folders with those names exist.
TEST_F(LeftoverFinderTest, FindsDataNamedAfterTheApplication) {
    home().mkdir("Library/Application Support/Notes Pro");
    home().mkdir("Library/Caches/notes pro");
    home().mkdir("Library/Logs/NotesPro");
    home().mkdir("Library/Preferences/Notes Pro");  // not a folder searched by name
    home().mkdir("Library/Application Support/Foo");
    home().mkdir("Library/Caches/Code");
    const std::string id = "com.notes.pro";
    const InstalledApp notes = app(id, "Notes Pro", "/Applications/NotesPro.app");
    const std::vector<LeftoverTarget> expected{
        {library("Application Support/Notes Pro"), "Application Support", id, Match::appName},
        {library("Caches/notes pro"), "Caches", id, Match::appName},
        {library("Logs/NotesPro"), "Logs", id, Match::appName},
    };
    EXPECT_EQ(finder().find(notes, {}), expected);

    // Another app with the same name or bundle file name leaves 1 of the 3 name matches. Another
    // copy with the same identifier claims nothing, so all 3 stay.
    const struct {
        const char* why;
        InstalledApp other;
        std::size_t left;
    } claims[] = {
        {"another app has the name", app("com.other.notes", "Notes Pro", "/Applications/Other.app"),
         1},
        {"another app has the file name", app(std::nullopt, "Other", "/Applications/Notes Pro.app"),
         1},
        {"another copy claims nothing",
         app(id, "Notes Pro", "/Users/me/Applications/Notes Pro.app"), 3},
    };
    for (const auto& c : claims) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(finder().find(notes, {c.other}).size(), c.left);
    }
    EXPECT_TRUE(finder().find(app("com.short.foo", "Foo", "/Applications/Foo.app"), {}).empty());
    EXPECT_TRUE(
        finder().find(app("com.generic.code", "Code", "/Applications/Code.app"), {}).empty());
}

// The bundle's file name equals the identifier, so Application Support/com.example.editor is found
// both ways; it appears once, marked bundleID.
TEST_F(LeftoverFinderTest, ReportsAPlaceFoundTwiceOnceByIdentifier) {
    const InstalledApp named =
        app("com.example.editor", "Editor", "/Applications/com.example.editor.app");
    const auto targets = finder().find(named, {});
    const auto place = library("Application Support/com.example.editor");
    const auto hits = std::count_if(targets.begin(), targets.end(),
                                    [&](const auto& t) { return t.path == place; });
    EXPECT_EQ(hits, 1);
    const auto it = std::find_if(targets.begin(), targets.end(),
                                 [&](const auto& t) { return t.path == place; });
    ASSERT_NE(it, targets.end());
    EXPECT_EQ(it->match, Match::bundleID);
}

// A missing or empty identifier returns nothing even though the app has a name. A home that does
// not exist gives an empty list rather than an error.
TEST_F(LeftoverFinderTest, FindsNothingWithoutAnIdentifier) {
    EXPECT_TRUE(finder().find(app(std::nullopt, "Editor", "/Applications/Editor.app"), {}).empty());
    EXPECT_TRUE(finder().find(app("", "Editor", "/Applications/Editor.app"), {}).empty());
    EXPECT_TRUE(LeftoverFinder(home().str() + "/missing").find(editor, {}).empty());
}

}  // namespace
}  // namespace tidora
