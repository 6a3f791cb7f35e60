#pragma once
// Running the tool against a fake agent and reading what it printed.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BMCoding/JsonReader.h"
#include "Support/FakeAgent.h"
#include "Support/ToolOutput.h"
#include "Support/ToolRunner.h"

namespace tidora::testing {

// What `tidora version` prints, as JSON and as text.
inline const std::string versionJSON =
    "{\n  \"protocolVersion\" : 2,\n  \"version\" : \"0.1.0\"\n}\n";
inline const std::string versionText = "tidora 0.1.0 (protocol 2)\n";

// Runs the tool with its standard streams on pipes, pointed at the agent.
ToolResult runAgainst(const FakeAgent& agent, std::vector<std::string> args,
                      std::map<std::string, std::string> env = {}, std::string input = {});

// The same on a terminal `columns` wide.
ToolResult runOnTerminal(const FakeAgent& agent, std::vector<std::string> args,
                         std::string input = {}, unsigned short columns = 100,
                         std::map<std::string, std::string> env = {});

// A copy of the tool outside the application bundle, as a development build would lie: a hard link
// (a copy where linking fails) in a new folder of the build's configuration folder whose name
// starts with `prefix`. Removed with its folder afterwards.
class OutsideCopy {
public:
    explicit OutsideCopy(const std::string& prefix = "outside-");
    ~OutsideCopy();
    OutsideCopy(const OutsideCopy&) = delete;
    OutsideCopy& operator=(const OutsideCopy&) = delete;

    const std::string& folder() const { return m_folder; }
    std::string program() const { return m_folder + "/tidora"; }

private:
    std::string m_folder;
};

// The arguments of the index-th request the agent got, when it was of that method.
template <class Case>
std::optional<Case> sent(const FakeAgent& agent, std::size_t index = 0) {
    const auto requests = agent.requests();
    if (index >= requests.size()) return std::nullopt;
    if (const Case* method = requests[index].method.get<Case>()) return *method;
    return std::nullopt;
}

}  // namespace tidora::testing
