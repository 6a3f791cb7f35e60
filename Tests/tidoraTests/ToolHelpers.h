#pragma once
// Running the tool against a fake agent and reading what it printed.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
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
inline ToolResult runOnTerminal(const FakeAgent& agent, std::vector<std::string> args,
                                std::string input = {}, unsigned short columns = 100,
                                std::map<std::string, std::string> env = {}) {
    auto environment = agent.env();
    for (const auto& [name, value] : env) environment[name] = value;
    return runTool({std::move(args), std::move(environment), std::move(input), columns});
}

// A copy of the tool outside the application bundle, as a development build would lie: a hard link
// (a copy where linking fails) in a new folder of the build's configuration folder whose name
// starts with `prefix`. Removed with its folder afterwards.
class OutsideCopy {
public:
    explicit OutsideCopy(const std::string& prefix = "outside-") {
        const auto config = std::filesystem::path(TIDORA_TOOL)
                                .parent_path()
                                .parent_path()
                                .parent_path()
                                .parent_path();
        std::string folder = (config / (prefix + "XXXXXX")).string();
        if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_folder = folder;
        std::error_code linkError;
        std::filesystem::create_hard_link(TIDORA_TOOL, program(), linkError);
        if (linkError) std::filesystem::copy_file(TIDORA_TOOL, program());
    }
    ~OutsideCopy() {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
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
