#pragma once
// Who is at the other end of a connection, and what the product's own signature is.
//
// On this system identity comes from the kernel, never from what a client says: the peer's pid
// (SO_PEERCRED), then the executable the kernel runs for it. A process counts as one of the
// product's programs only when that executable is one of them inside the same Tidora.app bundle as
// the running agent; anything else gets an identity holding only its pid. So no process but the
// product's own application can ever pass as it, signed build or not.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "BMPlatform/ProcessInfo.h"
#include "BMProtocol/Approval.h"

namespace tidora::CodeSigning {

// The team identifier the product was built for (the build setting TIDORA_TEAM_ID); nothing for
// an ad-hoc build.
std::optional<std::string> currentTeamIdentifier();

// "anchor apple generic and certificate leaf[subject.OU] = \"<team>\"" for a team identifier of
// ASCII letters and digits only; nothing for no, an empty or any other identifier. The text is
// produced as the product's peers expect it; no runtime on this system enforces it.
std::optional<std::string> peerRequirement(const std::optional<std::string>& teamIdentifier);

// The Tidora.app bundle the running executable lies in (".../Tidora.app" for
// ".../Tidora.app/Contents/MacOS/<program>" and for a plug-in's program
// ".../Tidora.app/Contents/PlugIns/<name>.appex/Contents/MacOS/<name>"); nothing when it does not
// run from a bundle.
std::optional<std::filesystem::path> ownBundle();

// What an identity is read from: the kernel's facts about a process (ProcessInfo) by default; a
// test gives a process that is replaced while it is read.
struct ProcessFacts {
    std::function<std::optional<std::uint64_t>(pid_t)> startTime = ProcessInfo::startTime;
    std::function<std::optional<std::filesystem::path>(pid_t)> executablePath =
        ProcessInfo::executablePath;
};

// The identity of process pid, judged against the product bundle `bundle`. Never fails: when the
// process is gone, changes while it is read (its start time differs before and after the
// executable is read: the pid now names another process), or runs anything but one of the
// product's programs, the identity holds only the pid.
PeerIdentity peerIdentity(pid_t pid, const std::optional<std::filesystem::path>& bundle,
                          const std::optional<std::string>& teamIdentifier,
                          const ProcessFacts& facts = {});

}  // namespace tidora::CodeSigning
