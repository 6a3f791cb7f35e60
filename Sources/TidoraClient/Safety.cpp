/*
 * Gets path verdicts in one of two ways: one agent call per path through the client, or a
 * SafetyGuard built in this process. Either kind of verdict becomes one text line.
 */
#include "TidoraClient/Safety.h"

#include "BMPlatform/HomeFolder.h"
#include "BMPlatform/Trash.h"
#include "SafetyGuard/SafetyGuard.h"

namespace tidora::client::Safety {

std::vector<PathVerdict> verdicts(const AgentClient& client,
                                  const std::vector<std::string>& paths) {
    std::vector<PathVerdict> out;
    for (const auto& path : paths) out.push_back(client.call(BMMethod::EvaluatePath{path}));
    return out;
}

std::vector<PathVerdict> localVerdicts(const std::vector<std::string>& paths) {
    const std::string home = HomeFolder::path();
    // The standard policy is built from the home folder, an empty second argument and the home's
    // trash folder. One guard then serves every path.
    const SafetyGuard guard(SafetyPolicy::standard(home, {}, Trash::homeFolder(home)));
    std::vector<PathVerdict> out;
    for (const auto& path : paths) out.push_back(guard.evaluate(path));
    return out;
}

std::string line(const PathVerdict& verdict) {
    // Shows the canonical path when the policy produced one, and otherwise the input as given.
    const std::string& shown = verdict.canonicalPath ? *verdict.canonicalPath : verdict.input;
    // A missing reason, zone or autonomy prints as "-", while a missing rule prints nothing.
    const auto raw = [](const auto& value) {
        return value ? std::string(value->raw()) : std::string("-");
    };
    if (verdict.decision == PathVerdict::Decision::denied) {
        return "DENY   " + shown + "  [" + raw(verdict.reason) + "] " + verdict.rule.value_or("");
    }
    return "ALLOW  " + shown + "  [" + raw(verdict.zone) + ", " + raw(verdict.maxAutonomy) +
           (verdict.requiresPrivilege ? " \u00b7 needs admin" : "") + "]";
}

}  // namespace tidora::client::Safety
