/*
 * Checks the code-signing helpers through their results: the peer requirement built from a team
 * identifier, the running build's team, the bundle it runs from, and the identity given to a
 * connecting process. peerIdentity takes a CodeSigning::ProcessFacts whose startTime and
 * executablePath callbacks replace the real process queries, so a test can script a process that
 * ends, is replaced or cannot be read. A peer is identified only when both start-time readings
 * agree and its executable is one of the product's programs in the given bundle. Otherwise only
 * its pid is kept.
 */
#include "BMXPC/CodeSigning.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <vector>

namespace tidora {
namespace {

TEST(CodeSigning, PeerRequirementOnlyForPlainTeamIdentifiers) {
    // Each team is paired with the requirement expected for it. Only the last two, made of letters
    // and digits alone, yield one; an absent team, an empty one, or one with a hyphen, space, line
    // break or non-ASCII letter yields none.
    const struct {
        std::optional<std::string> team;
        std::optional<std::string> requirement;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"AB-12", std::nullopt},
        {"AB 12", std::nullopt},
        {"AB12\r\n", std::nullopt},
        {"\xC3\x84"
         "B12",
         std::nullopt},  // a non-ASCII letter
        {"AB12CD34EF", "anchor apple generic and certificate leaf[subject.OU] = \"AB12CD34EF\""},
        {"ab12cd", "anchor apple generic and certificate leaf[subject.OU] = \"ab12cd\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.team.value_or("<none>"));
        EXPECT_EQ(CodeSigning::peerRequirement(c.team), c.requirement);
    }
    // The fixed text before the quoted team is 56 characters, so a 10-character team plus its two
    // quotes gives 56 + 12 = 68.
    EXPECT_EQ(CodeSigning::peerRequirement("AB12CD34EF")->size(), 68u);
}

TEST(CodeSigning, AdHocBuildsHaveNoTeam) {
    // The test build sets no TIDORA_TEAM_ID.
    EXPECT_FALSE(CodeSigning::currentTeamIdentifier().has_value());
}

TEST(CodeSigning, AProcessOutsideTheBundleIsKnownOnlyByItsPid) {
    const pid_t self = ::getpid();
    // With no bundle, or with one the test executable does not lie in, the team passed in is
    // dropped along with the identifier.
    const PeerIdentity withoutBundle = CodeSigning::peerIdentity(self, std::nullopt, "TEAM");
    EXPECT_EQ(withoutBundle, (PeerIdentity{self, std::nullopt, std::nullopt}));
    const PeerIdentity elsewhere =
        CodeSigning::peerIdentity(self, std::filesystem::path("/nonexistent/Tidora.app"), "TEAM");
    EXPECT_EQ(elsewhere, (PeerIdentity{self, std::nullopt, std::nullopt}));
    EXPECT_FALSE(elsewhere.isTidoraApp());
    // A pid that no process has.
    EXPECT_EQ(CodeSigning::peerIdentity(0x3FFFFFFF, std::filesystem::path("/"), "TEAM"),
              (PeerIdentity{0x3FFFFFFF, std::nullopt, std::nullopt}));
}

TEST(CodeSigning, APidThatNamesAnotherProcessOnceTheExecutableIsReadIsKnownOnlyByItsPid) {
    const std::filesystem::path bundle("/opt/Tidora.app");
    const std::filesystem::path application = bundle / "Contents/MacOS/Tidora";
    const struct {
        const char* name;
        // The start times read before and after the executable.
        std::optional<std::uint64_t> before;
        std::optional<std::uint64_t> after;
        std::optional<std::filesystem::path> executable;
        bool identified;
    } cases[] = {
        {"the same process throughout", 100, 100, application, true},
        {"ended, its pid taken by a later process", 100, 250, application, false},
        {"ended while it was read", 100, std::nullopt, application, false},
        {"gone before it was read", std::nullopt, std::nullopt, std::nullopt, false},
        {"its executable unreadable", 100, 100, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The readings sit behind a shared pointer so every copy of the callback consumes the same
        // queue: first the start time read before the executable, then the one read after.
        auto readings = std::make_shared<std::vector<std::optional<std::uint64_t>>>(
            std::vector<std::optional<std::uint64_t>>{c.before, c.after});
        CodeSigning::ProcessFacts facts;
        facts.startTime = [readings](pid_t pid) {
            EXPECT_EQ(pid, 4242);
            // A third read fails the test and yields no start time.
            EXPECT_FALSE(readings->empty()) << "read more than twice";
            if (readings->empty()) return std::optional<std::uint64_t>();
            const std::optional<std::uint64_t> next = readings->front();
            readings->erase(readings->begin());
            return next;
        };
        facts.executablePath = [&](pid_t) { return c.executable; };
        const PeerIdentity identity = CodeSigning::peerIdentity(4242, bundle, "TEAM", facts);
        // Only the matching case keeps the team given, with the identifier of the bundle's main
        // program.
        const PeerIdentity expected = c.identified ? PeerIdentity{4242, "com.tidora.app", "TEAM"}
                                                   : PeerIdentity{4242, std::nullopt, std::nullopt};
        EXPECT_EQ(identity, expected);
    }
}

TEST(CodeSigning, TheProductsProgramsInTheAgentsBundleAreNamedByTheirIdentifiers) {
    const std::filesystem::path bundle("/opt/Tidora.app");
    const struct {
        std::filesystem::path executable;
        std::optional<std::string> identifier;
    } cases[] = {
        {bundle / "Contents/MacOS/Tidora", "com.tidora.app"},
        {bundle / "Contents/MacOS/tidora", "com.tidora.cli"},
        {bundle / "Contents/PlugIns/tdDrive.appex/Contents/MacOS/tdDrive",
         "com.tidora.app.fileprovider"},
        // The extension's program of another copy of the product, or misplaced in this one.
        {"/home/me/Tidora.app/Contents/PlugIns/tdDrive.appex/Contents/MacOS/tdDrive", std::nullopt},
        {bundle / "Contents/MacOS/tdDrive", std::nullopt},
        {bundle / "Contents/PlugIns/Other.appex/Contents/MacOS/tdDrive", std::nullopt},
        {bundle / "Contents/MacOS/TidoraAgent", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable.string());
        CodeSigning::ProcessFacts facts;
        // A fixed start time keeps every case consistent, so only the executable's path decides
        // the result.
        facts.startTime = [](pid_t) { return std::optional<std::uint64_t>(100); };
        facts.executablePath = [&](pid_t) {
            return std::optional<std::filesystem::path>(c.executable);
        };
        for (const std::optional<std::string>& team :
             {std::optional<std::string>(), std::optional<std::string>("TEAM")}) {
            // An identified program keeps the team exactly as given, even an absent one; an
            // unidentified one keeps neither an identifier nor a team.
            const PeerIdentity expected = c.identifier
                                              ? PeerIdentity{42, c.identifier, team}
                                              : PeerIdentity{42, std::nullopt, std::nullopt};
            EXPECT_EQ(CodeSigning::peerIdentity(42, bundle, team, facts), expected);
        }
    }
}

TEST(CodeSigning, TheTestProgramDoesNotRunFromABundle) {
    EXPECT_FALSE(CodeSigning::ownBundle().has_value());
}

}  // namespace
}  // namespace tidora
