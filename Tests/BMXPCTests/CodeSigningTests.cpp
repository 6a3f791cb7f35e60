#include "BMXPC/CodeSigning.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tidora {
namespace {

TEST(CodeSigning, PeerRequirementOnlyForPlainTeamIdentifiers) {
    const struct {
        std::optional<std::string> team;
        std::optional<std::string> requirement;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"AB-12", std::nullopt},
        {"AB 12", std::nullopt},
        {"AB12\r\n", std::nullopt},
        {"\xC3\x84" "B12", std::nullopt},  // a non-ASCII letter
        {"AB12CD34EF", "anchor apple generic and certificate leaf[subject.OU] = \"AB12CD34EF\""},
        {"ab12cd", "anchor apple generic and certificate leaf[subject.OU] = \"ab12cd\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.team.value_or("<none>"));
        EXPECT_EQ(CodeSigning::peerRequirement(c.team), c.requirement);
    }
    EXPECT_EQ(CodeSigning::peerRequirement("AB12CD34EF")->size(), 68u);
}

TEST(CodeSigning, AdHocBuildsHaveNoTeam) {
    // The test build sets no TIDORA_TEAM_ID.
    EXPECT_FALSE(CodeSigning::currentTeamIdentifier().has_value());
}

TEST(CodeSigning, AProcessOutsideTheBundleIsKnownOnlyByItsPid) {
    const pid_t self = ::getpid();
    const PeerIdentity withoutBundle = CodeSigning::peerIdentity(self, std::nullopt, "TEAM");
    EXPECT_EQ(withoutBundle, (PeerIdentity{self, std::nullopt, std::nullopt}));
    const PeerIdentity elsewhere = CodeSigning::peerIdentity(self, std::filesystem::path("/nonexistent/Tidora.app"), "TEAM");
    EXPECT_EQ(elsewhere, (PeerIdentity{self, std::nullopt, std::nullopt}));
    EXPECT_FALSE(elsewhere.isTidoraApp());
    // A pid that no process has.
    EXPECT_EQ(CodeSigning::peerIdentity(0x3FFFFFFF, std::filesystem::path("/"), "TEAM"),
              (PeerIdentity{0x3FFFFFFF, std::nullopt, std::nullopt}));
}

TEST(CodeSigning, TheTestProgramDoesNotRunFromABundle) {
    EXPECT_FALSE(CodeSigning::ownBundle().has_value());
}

}  // namespace
}  // namespace tidora
