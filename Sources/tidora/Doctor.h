#pragma once
// `tidora doctor`: the health check seen from the terminal. The agent's report, or the finding
// that the agent cannot be reached, plus what the tool sees of itself; the exit status tells
// healthy (0), unhealthy (1), agent unreachable (3) or Full Disk Access missing (4).

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "BMCoding/Coder.h"
#include "BMProtocol/BMError.h"
#include "BMProtocol/Health.h"
#include "tidora/GlobalOptions.h"

namespace tidora {

struct Doctor {
    GlobalOptions options;
    bool openSettings = false;

    struct Payload {
        struct AgentStatus {
            bool reachable = false;
            // The agent's identity when it answered.
            std::optional<AgentInfo> info;
            // Why it did not.
            std::optional<BMError> error;

            static constexpr auto codingFields() {
                return std::tuple{field("reachable", &AgentStatus::reachable), field("info", &AgentStatus::info),
                                  field("error", &AgentStatus::error)};
            }
        };

        struct CLIStatus {
            std::string version;
            std::string executablePath;
            // This process's own access; it never changes the exit status.
            PermissionState fullDiskAccess;

            static constexpr auto codingFields() {
                return std::tuple{field("version", &CLIStatus::version),
                                  field("executablePath", &CLIStatus::executablePath),
                                  field("fullDiskAccess", &CLIStatus::fullDiskAccess)};
            }
        };

        // The agent's verdict; false when it was not reachable.
        bool ok = false;
        AgentStatus agent;
        // Absent when the agent was not reachable.
        std::optional<PermissionReport> permissions;
        std::optional<SystemInfo> system;
        std::vector<DoctorIssue> issues;
        CLIStatus cli;

        static constexpr auto codingFields() {
            return std::tuple{field("ok", &Payload::ok),           field("agent", &Payload::agent),
                              field("permissions", &Payload::permissions), field("system", &Payload::system),
                              field("issues", &Payload::issues),   field("cli", &Payload::cli)};
        }
    };

    // The issue that stands for an agent that did not answer the health check.
    static DoctorIssue agentUnreachableIssue();

    static CLI::App* configure(CLI::App& root, Doctor& command);
    int run() const;

    // 3 without an agent; else 4 when the agent has no Full Disk Access, 1 when it reports itself
    // unhealthy, 0 otherwise.
    static int exitStatus(const Payload& payload);

private:
    static void printHuman(const Payload& payload);
};

}  // namespace tidora
