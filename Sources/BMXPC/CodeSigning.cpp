#include "BMXPC/CodeSigning.h"

#include <array>
#include <utility>

#include "BMPlatform/Bundle.h"
#include "BMPlatform/ProcessInfo.h"

#ifndef TIDORA_TEAM_ID
#define TIDORA_TEAM_ID ""
#endif

namespace tidora::CodeSigning {

namespace {

// The product's programs inside a bundle and the identifiers they are signed with.
const std::array<std::pair<std::string_view, std::string_view>, 3> programs{{
    {"Contents/MacOS/Tidora", "com.tidora.app"},
    {"Contents/MacOS/tidora", "com.tidora.cli"},
    {"Contents/PlugIns/tdDrive.appex/Contents/MacOS/tdDrive", "com.tidora.app.fileprovider"},
}};

bool isLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::optional<std::string> currentTeamIdentifier() {
    const std::string team = TIDORA_TEAM_ID;
    if (team.empty()) return std::nullopt;
    return team;
}

std::optional<std::string> peerRequirement(const std::optional<std::string>& teamIdentifier) {
    if (!teamIdentifier || teamIdentifier->empty()) return std::nullopt;
    for (const char c : *teamIdentifier) {
        if (!isLetterOrDigit(c)) return std::nullopt;
    }
    return "anchor apple generic and certificate leaf[subject.OU] = \"" + *teamIdentifier + "\"";
}

std::optional<std::filesystem::path> ownBundle() {
    const auto executable = ProcessInfo::ownExecutablePath();
    if (!executable) return std::nullopt;
    return Bundle::applicationBundle(*executable);
}

PeerIdentity peerIdentity(pid_t pid, const std::optional<std::filesystem::path>& bundle,
                          const std::optional<std::string>& teamIdentifier,
                          const ProcessFacts& facts) {
    PeerIdentity identity;
    identity.pid = static_cast<std::int32_t>(pid);
    if (!bundle) return identity;

    // Read the executable between two readings of the start time: a process that ended and
    // whose pid was taken by another meanwhile is not mistaken for the one that connected.
    const auto startedBefore = facts.startTime(pid);
    const auto executable = facts.executablePath(pid);
    const auto startedAfter = facts.startTime(pid);
    if (!startedBefore || !executable || startedBefore != startedAfter) return identity;

    for (const auto& [relative, identifier] : programs) {
        if (*executable == *bundle / relative) {
            identity.signingIdentifier = std::string(identifier);
            identity.teamID = teamIdentifier;
            break;
        }
    }
    return identity;
}

}  // namespace tidora::CodeSigning
