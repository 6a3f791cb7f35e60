/*
 * Describes the agent a client reached: its version, pid and signing on one line, and its bundle
 * or executable path on another.
 */
#include "TidoraClient/Ping.h"

namespace tidora::client::Ping {

std::string signing(const AgentInfo& info) {
    return info.teamIdentifier ? "team " + *info.teamIdentifier : "ad-hoc signed";
}

std::vector<std::string> lines(const AgentInfo& info) {
    return {"agent " + info.version + " \u00b7 pid " + std::to_string(info.pid) + " \u00b7 " +
                signing(info),
            info.bundlePath ? *info.bundlePath : info.executablePath};
}

}  // namespace tidora::client::Ping
