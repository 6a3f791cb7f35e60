#pragma once
// Running the tool against a fake agent and reading what it printed.

#include <string>
#include <vector>

#include "BMCoding/JsonReader.h"
#include "FakeAgent.h"
#include "ToolRunner.h"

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

// The member names of a JSON object, in the document's order.
inline std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> names;
    for (const auto& [name, value] : object.object()) names.push_back(name);
    return names;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace tidora::testing
