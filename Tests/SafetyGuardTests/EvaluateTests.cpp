/*
 * Tests SafetyGuard::evaluate by building a fake home folder inside a temporary folder and running
 * tables of Case rows through check, which fills in the $H and $T markers and compares every field
 * of the returned PathVerdict. The fixture creates the folders and symbolic links the cases rely
 * on, because evaluate looks at the disk to resolve parents and links. The tests cover, in turn:
 * texts rejected before the disk is read, the order of the home tables, a moved Trash, links, name
 * comparison that ignores case and composition, the built-in absolute rows moved under a temporary
 * root, and many threads evaluating at once.
 */
#include "SafetyGuard/SafetyGuard.h"

#include <gtest/gtest.h>

#include <thread>

#include "Support/TempDir.h"

namespace tidora {
namespace {

using testing::TempDir;
using R = DenialReason;
using Z = PathZone;

// Short aliases keep the case tables narrow; the enumerator is spelled auto_ because auto is a C++
// keyword.
constexpr auto A = Autonomy::auto_;
constexpr auto C = Autonomy::confirm;

// "$H" in a case stands for the temporary home folder, "$T" for the temporary root above it.
std::string expand(std::string text, const std::string& home, const std::string& root) {
    // Each loop searches again from the start after every replacement, so every marker is
    // replaced, $H before $T; with home "/tmp/a/me", "$H/x" becomes "/tmp/a/me/x".
    for (std::size_t at; (at = text.find("$H")) != std::string::npos;) text.replace(at, 2, home);
    for (std::size_t at; (at = text.find("$T")) != std::string::npos;) text.replace(at, 2, root);
    return text;
}

// Rows are written positionally in field order (input, reason, rule, zone, autonomy, canonical,
// privileged, symlink), so "{}" in a row means absent and trailing fields left out stay absent or
// false.
struct Case {
    std::string input;
    std::optional<DenialReason> reason{};  // absent: allowed
    std::optional<std::string> rule{};
    std::optional<PathZone> zone{};
    std::optional<Autonomy> autonomy{};
    std::optional<std::string> canonical{};
    bool privileged = false;
    bool symlink = false;
};

// Each test gets a fresh temporary tree with a "me" home that holds the folders the case tables
// need.
class Evaluate : public ::testing::Test {
protected:
    Evaluate() {
        // The parents must exist on disk, because a path whose parent does not resolve is denied
        // with resolutionFailed; "Café" gives a non-ASCII name for the comparison tests.
        for (const char* dir :
             {"me/Library/Caches", "me/Library/Keychains", "me/Library/Application Support",
              "me/Library/Group Containers/group.com.apple.notes", "me/Library/Developer/Xcode",
              "me/.Trash", "me/.local/share/Trash/files", "me/.local/share/Trash/info",
              "me/data/Trash/files", "me/.npm/_cacache", "me/.cache/tool", "me/Documents",
              "me/.config/gcloud", "me/dotfiles/ssh", "me/Caf\u00e9"}) {
            tmp.mkdir(dir);
        }
        // ~/.ssh is a link to ~/dotfiles/ssh, so protection can be checked under both names.
        tmp.link("me/.ssh", tmp.path() / "me/dotfiles/ssh");
        // A link inside the caches that points at /System checks that a link is judged where it
        // lies, not where it points.
        tmp.link("me/Library/Caches/link", "/System");
        home = (tmp.path() / "me").string();
    }

    // Expected canonical paths are expanded the same way as inputs, and isAllowed must agree with
    // the absence of a reason.
    void check(const SafetyGuard& guard, const Case& c) const {
        const std::string input = expand(c.input, home, tmp.str());
        SCOPED_TRACE(input);
        const PathVerdict v = guard.evaluate(input);
        // The verdict echoes the input after expansion, not its canonical form.
        EXPECT_EQ(v.input, input);
        EXPECT_EQ(v.reason, c.reason);
        EXPECT_EQ(v.isAllowed(), !c.reason.has_value());
        EXPECT_EQ(v.rule, c.rule);
        EXPECT_EQ(v.zone, c.zone);
        EXPECT_EQ(v.maxAutonomy, c.autonomy);
        EXPECT_EQ(v.canonicalPath, c.canonical
                                       ? std::optional(expand(*c.canonical, home, tmp.str()))
                                       : std::nullopt);
        EXPECT_EQ(v.requiresPrivilege, c.privileged);
        EXPECT_EQ(v.isSymlink, c.symlink);
    }

    // tmp is declared before home, so it is built first, as the constructor body requires.
    TempDir tmp;
    std::string home;
};

TEST_F(Evaluate, RejectsUnusableTextsBeforeTouchingTheDisk) {
    const SafetyGuard guard(SafetyPolicy::standard(home));
    // The NUL case is built with an explicit length of 6, because a plain literal would end at the
    // NUL byte; "//" and "/." both reduce to the filesystem root.
    const Case cases[] = {
        {"", R::invalidPath, "Path is empty or contains a NUL byte"},
        {std::string("$H/a\0b", 6), R::invalidPath, "Path is empty or contains a NUL byte"},
        {"~root/x", R::invalidPath, "'~user' paths are not supported"},
        {"~~", R::invalidPath, "'~user' paths are not supported"},
        {"Library/Caches", R::invalidPath, "Path must be absolute"},
        {"$H/../x", R::invalidPath, "'..' components are not allowed"},
        {"/", R::protectedPath, "Filesystem root"},
        {"//", R::protectedPath, "Filesystem root"},
        {"/.", R::protectedPath, "Filesystem root"},
        {"/nonexistent-tidora/folder/file", R::resolutionFailed,
         "Parent directory does not exist or is not accessible"},
    };
    for (const auto& c : cases) check(guard, c);
}

TEST_F(Evaluate, JudgesTheHomeByTheTablesInOrder) {
    const SafetyGuard guard(SafetyPolicy::standard(home));
    // An allowed path may still carry no rule, as "Application Support/SomeApp" does, while a
    // folder named by a structural row is itself denied. "~/.sshx" is not taken for ~/.ssh because
    // whole names are compared, "KEYCHAINS" matches regardless of case, and "$H//Documents/./x"
    // loses its empty and dot pieces in the canonical form.
    const Case cases[] = {
        {"~", R::structuralPath, "Home folder", {}, {}, "$H"},
        {"~/", R::structuralPath, "Home folder", {}, {}, "$H"},
        {"~/Library/Caches/new-file-not-yet-there",
         {},
         "User caches",
         Z::userLibrary,
         A,
         "$H/Library/Caches/new-file-not-yet-there"},
        {"~/Library/Keychains/login.keychain-db",
         R::protectedPath,
         "Keychains",
         {},
         {},
         "$H/Library/Keychains/login.keychain-db"},
        {"~/Library/KEYCHAINS", R::protectedPath, "Keychains", {}, {}, "$H/Library/KEYCHAINS"},
        {"~/Library/Application Support",
         R::structuralPath,
         "Application Support folder",
         {},
         {},
         "$H/Library/Application Support"},
        {"~/Library/Application Support/SomeApp",
         {},
         {},
         Z::userLibrary,
         C,
         "$H/Library/Application Support/SomeApp"},
        {"~/Library/Group Containers/group.com.apple.notes/x",
         R::protectedPath,
         "Notes",
         {},
         {},
         "$H/Library/Group Containers/group.com.apple.notes/x"},
        {"~/Library", R::structuralPath, "Library folder", {}, {}, "$H/Library"},
        {"~/.Trash/old.zip", {}, "Trash", Z::trash, A, "$H/.Trash/old.zip"},
        {"~/.npm/x", {}, {}, Z::userDotfiles, C, "$H/.npm/x"},
        {"~/.npm/_cacache/x", {}, "npm cache", Z::userDotfiles, A, "$H/.npm/_cacache/x"},
        {"~/.cache/tool/x", {}, "Tool caches", Z::userDotfiles, A, "$H/.cache/tool/x"},
        {"~/Documents/report.pdf", {}, {}, Z::userContent, C, "$H/Documents/report.pdf"},
        {"~/Documents", R::structuralPath, "Documents folder", {}, {}, "$H/Documents"},
        {"~/.sshx", {}, {}, Z::userDotfiles, C, "$H/.sshx"},
        {"~/.config", R::structuralPath, "Config folder", {}, {}, "$H/.config"},
        {"~/.config/gcloud/key.json",
         R::protectedPath,
         "Google Cloud credentials",
         {},
         {},
         "$H/.config/gcloud/key.json"},
        {"~/.config/other", {}, {}, Z::userDotfiles, C, "$H/.config/other"},
        {"~/Library/Developer/Xcode/DerivedData",
         {},
         "Xcode DerivedData",
         Z::userLibrary,
         A,
         "$H/Library/Developer/Xcode/DerivedData"},
        {"~/Library/Developer",
         R::structuralPath,
         "Developer folder",
         {},
         {},
         "$H/Library/Developer"},
        {"$H/Documents/../Documents", R::invalidPath, "'..' components are not allowed"},
        {"$H//Documents/./x", {}, {}, Z::userContent, C, "$H/Documents/x"},
        {"/tmp/x-tidora-outside",
         R::outsideAllowedRoots,
         "Outside the folders Tidora may clean",
         {},
         {},
         "/tmp/x-tidora-outside"},
        {"/usr/bin/env", R::protectedPath, "System binaries", {}, {}, "/usr/bin/env"},
        {"/usr/share", R::protectedPath, "System binaries", {}, {}, "/usr/share"},
        {"/etc/hosts",
         R::outsideAllowedRoots,
         "Outside the folders Tidora may clean",
         {},
         {},
         "/etc/hosts"},
    };
    for (const auto& c : cases) check(guard, c);
}

// The user's Trash is judged as ~/.Trash is, wherever the data home puts it; its folders are
// never removed as a whole.
TEST_F(Evaluate, TheHomeTrashIsJudgedAsTheTrash) {
    // With the standard policy the home Trash is ~/.local/share/Trash, so entries under its files
    // and info folders are Trash and auto, while the folders themselves are structural.
    const Case standardCases[] = {
        {"~/.local/share/Trash/files/old.zip",
         {},
         "Trash",
         Z::trash,
         A,
         "$H/.local/share/Trash/files/old.zip"},
        {"~/.local/share/Trash/info/old.zip.trashinfo",
         {},
         "Trash",
         Z::trash,
         A,
         "$H/.local/share/Trash/info/old.zip.trashinfo"},
        {"~/.local/share/Trash", R::structuralPath, "Trash", {}, {}, "$H/.local/share/Trash"},
        {"~/.local/share/Trash/files",
         R::structuralPath,
         "Trash",
         {},
         {},
         "$H/.local/share/Trash/files"},
        {"~/.local/share/Trash/info",
         R::structuralPath,
         "Trash",
         {},
         {},
         "$H/.local/share/Trash/info"},
        {"~/.local/share/other", {}, {}, Z::userDotfiles, C, "$H/.local/share/other"},
        {"~/.Trash/old.zip", {}, "Trash", Z::trash, A, "$H/.Trash/old.zip"},
        {"~/data/Trash/files/old.zip", {}, {}, Z::userContent, C, "$H/data/Trash/files/old.zip"},
    };
    // Each case builds its own guard from the same standard policy.
    for (const auto& c : standardCases) check(SafetyGuard(SafetyPolicy::standard(home)), c);

    // The third argument moves the home Trash to ~/data/Trash, and homeTrash reports the new
    // place.
    const SafetyGuard moved(SafetyPolicy::standard(home, {}, home + "/data/Trash"));
    EXPECT_EQ(moved.policy().homeTrash(), home + "/data/Trash");
    // After the move, the old ~/.local/share/Trash is an ordinary dotfile path needing
    // confirmation, and ~/.Trash keeps its own Trash rows.
    const Case movedCases[] = {
        {"~/data/Trash/files/old.zip", {}, "Trash", Z::trash, A, "$H/data/Trash/files/old.zip"},
        {"~/data/Trash/files", R::structuralPath, "Trash", {}, {}, "$H/data/Trash/files"},
        {"~/.local/share/Trash/files/old.zip",
         {},
         {},
         Z::userDotfiles,
         C,
         "$H/.local/share/Trash/files/old.zip"},
        {"~/.Trash/old.zip", {}, "Trash", Z::trash, A, "$H/.Trash/old.zip"},
    };
    for (const auto& c : movedCases) check(moved, c);
}

TEST_F(Evaluate, ProtectionHoldsThroughSymbolicLinksButLinksAreNeverFollowed) {
    const SafetyGuard guard(SafetyPolicy::standard(home));
    // A path through the ~/.ssh link resolves to its target for the canonical path, but ~/.ssh
    // itself is flagged as a link and keeps its own canonical path. ~/dotfiles is refused because
    // it contains the key folder.
    const Case cases[] = {
        // ~/.ssh is a link to ~/dotfiles/ssh: both names of the key are protected.
        {"~/.ssh/id_ed25519", R::protectedPath, "SSH keys", {}, {}, "$H/dotfiles/ssh/id_ed25519"},
        {"~/dotfiles/ssh/id_ed25519",
         R::protectedPath,
         "SSH keys",
         {},
         {},
         "$H/dotfiles/ssh/id_ed25519"},
        {"~/dotfiles", R::containsProtectedPath, "Contains: SSH keys", {}, {}, "$H/dotfiles"},
        {"~/.ssh", R::protectedPath, "SSH keys", {}, {}, "$H/.ssh", false, true},
        // A link inside the caches is judged where it lies: only the link would be removed.
        {"~/Library/Caches/link",
         {},
         "User caches",
         Z::userLibrary,
         A,
         "$H/Library/Caches/link",
         false,
         true},
    };
    for (const auto& c : cases) check(guard, c);
}

TEST_F(Evaluate, ComparesNamesIgnoringCaseAndComposition) {
    // The extra protected rows are written precomposed ("Café") and with a combining dot above the
    // "i".
    const SafetyGuard guard(
        SafetyPolicy::standard(home, {{"~/Caf\u00e9", "Coffee"}, {"~/i\u0307stanbul", "City"}}));
    const Case cases[] = {
        {"~/CAFE\u0301", R::protectedPath, "Coffee", {}, {}, "$H/CAFE\u0301"},
        {"~/\u0130stanbul", R::protectedPath, "City", {}, {}, "$H/\u0130stanbul"},
        {"~/Istanbul", {}, {}, Z::userContent, C, "$H/Istanbul"},
    };
    for (const auto& c : cases) check(guard, c);
}

// The absolute rows of the built-in tables, moved under a temporary root, so that the rows that
// do not exist on this system are exercised as they would be where they do.
TEST_F(Evaluate, AbsoluteRowsDecideWhereTheyExist) {
    const std::string root = tmp.str();
    // Absolute rows get the temporary root as a prefix, and "~" rows are kept as they are, so they
    // still resolve against the fake home.
    const auto reroot = [&](std::string path) {
        return path.starts_with("/") ? root + path : path;
    };
    std::vector<PathRule> protectedRows, structuralRows, autoRows;
    std::vector<ZoneRule> zoneRows;
    for (auto row : SafetyPolicy::defaultProtected())
        protectedRows.push_back({reroot(row.path), row.label});
    for (auto row : SafetyPolicy::defaultStructural())
        structuralRows.push_back({reroot(row.path), row.label});
    for (auto row : SafetyPolicy::defaultZones())
        zoneRows.push_back({reroot(row.path), row.zone, row.requiresPrivilege});
    for (auto row : SafetyPolicy::defaultAuto()) autoRows.push_back({reroot(row.path), row.label});
    // Only these folders are created; $T/System is left missing on purpose, so the case under it
    // fails to resolve.
    for (const char* dir : {"Library/Caches", "Library/Application Support/com.apple.TCC",
                            "Applications", "private/etc", "private/tmp", "Users/Shared"}) {
        tmp.mkdir(dir);
    }
    // etc and tmp become links into private, so paths written through them resolve to their
    // private forms.
    tmp.link("etc", tmp.path() / "private/etc");
    tmp.link("tmp", tmp.path() / "private/tmp");
    // The policy is built directly from the rerooted rows rather than through standard.
    const SafetyGuard guard(SafetyPolicy(home, protectedRows, structuralRows, zoneRows, autoRows));

    // "$T/etc/hosts" resolves through the link to private/etc/hosts and is protected there, and
    // "$T/tmp/x" resolves into private/tmp, which no zone covers. A child of the system caches
    // falls in a zone row that requires privilege. "$T/System" is judged because its parent
    // exists, while "$T/System/Library" fails because its parent does not.
    const Case cases[] = {
        {"$T/etc/hosts", R::protectedPath, "System configuration", {}, {}, "$T/private/etc/hosts"},
        {"$T/private",
         R::containsProtectedPath,
         "Contains: System configuration",
         {},
         {},
         "$T/private"},
        {"$T/Library/Application Support",
         R::containsProtectedPath,
         "Contains: Privacy permissions database",
         {},
         {},
         "$T/Library/Application Support"},
        {"$T/Library/Caches/com.example.x",
         {},
         {},
         Z::systemLibrary,
         C,
         "$T/Library/Caches/com.example.x",
         true},
        {"$T/Library/Caches",
         R::structuralPath,
         "System caches folder",
         {},
         {},
         "$T/Library/Caches"},
        {"$T/Applications/Safari.app",
         R::protectedPath,
         "Safari (system app)",
         {},
         {},
         "$T/Applications/Safari.app"},
        {"$T/Applications/Other.app", {}, {}, Z::applications, C, "$T/Applications/Other.app"},
        {"$T/Applications", R::structuralPath, "Applications folder", {}, {}, "$T/Applications"},
        {"$T/Users/Shared/file",
         R::outsideAllowedRoots,
         "Outside the folders Tidora may clean",
         {},
         {},
         "$T/Users/Shared/file"},
        {"$T/tmp/x",
         R::outsideAllowedRoots,
         "Outside the folders Tidora may clean",
         {},
         {},
         "$T/private/tmp/x"},
        {"$T/System/Library", R::resolutionFailed,
         "Parent directory does not exist or is not accessible"},
        {"$T/System", R::protectedPath, "macOS system volume", {}, {}, "$T/System"},
    };
    for (const auto& c : cases) check(guard, c);
}

TEST(EvaluateThreads, ManyThreadsGetTheSequentialAnswers) {
    TempDir tmp;
    tmp.mkdir("me/Library/Caches/app");
    tmp.mkdir("me/.ssh");
    const std::string home = (tmp.path() / "me").string();
    const SafetyGuard guard(SafetyPolicy::standard(home));
    const std::vector<std::string> paths{
        home + "/Library/Caches/app/x", home + "/.ssh/id", home + "/Documents", "/usr/bin/env", "~",
        home + "/Caf\u00e9/x",          "relative"};
    std::vector<PathVerdict> expected;
    // The expected verdicts come from one thread first, so any difference under concurrency counts
    // as a mismatch.
    for (const auto& p : paths) expected.push_back(guard.evaluate(p));

    // There is one counter per thread, eight in all, and each thread writes only its own slot.
    std::vector<int> mismatches(8, 0);
    {
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < mismatches.size(); ++t) {
            threads.emplace_back([&, t] {
                // Each thread makes 300 rounds over the 7 paths, 2100 evaluations, including a
                // relative path that is rejected and "~".
                for (int round = 0; round < 300; ++round) {
                    for (std::size_t i = 0; i < paths.size(); ++i) {
                        if (!(guard.evaluate(paths[i]) == expected[i])) ++mismatches[t];
                    }
                }
            });
        }
    }
    for (const int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
}  // namespace tidora
