#pragma once
// Running the tool against a fake agent and reading what it printed.

#include <optional>
#include <string>
#include <vector>

#include "BMCoding/JsonReader.h"
#include "Support/FakeAgent.h"
#include "Support/ToolOutput.h"
#include "Support/ToolRunner.h"

namespace tidora::testing {

// Runs the tool with its standard streams on pipes, pointed at the agent.
inline ToolResult runAgainst(const FakeAgent& agent, std::vector<std::string> args,
                             std::map<std::string, std::string> env = {}, std::string input = {}) {
    auto environment = agent.env();
    for (const auto& [name, value] : env) environment[name] = value;
    return runTool({std::move(args), std::move(environment), std::move(input), std::nullopt});
}

// The same on a terminal `columns` wide.
inline ToolResult runOnTerminal(const FakeAgent& agent, std::vector<std::string> args, std::string input = {},
                                unsigned short columns = 100, std::map<std::string, std::string> env = {}) {
    auto environment = agent.env();
    for (const auto& [name, value] : env) environment[name] = value;
    return runTool({std::move(args), std::move(environment), std::move(input), columns});
}

// The arguments of the index-th request the agent got, when it was of that method.
template <class Case>
std::optional<Case> sent(const FakeAgent& agent, std::size_t index = 0) {
    const auto requests = agent.requests();
    if (index >= requests.size()) return std::nullopt;
    if (const Case* method = requests[index].method.get<Case>()) return *method;
    return std::nullopt;
}

}  // namespace tidora::testing
