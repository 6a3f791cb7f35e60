/*
 * Runs the tool as a process through runTool, with the fake agent's environment plus the test's
 * own variables, either on pipes or, given a column count, on a terminal. OutsideCopy places the
 * tool binary in a fresh temporary folder that is deleted with the object.
 */
#include "ToolHelpers.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace tidora::testing {

ToolResult runAgainst(const FakeAgent& agent, std::vector<std::string> args,
                      std::map<std::string, std::string> env, std::string input) {
    // The test's variables are written last, so they replace same-named ones from the agent.
    auto environment = agent.env();
    for (const auto& [name, value] : env) environment[name] = value;
    return runTool({std::move(args), std::move(environment), std::move(input), std::nullopt});
}

ToolResult runOnTerminal(const FakeAgent& agent, std::vector<std::string> args, std::string input,
                         unsigned short columns, std::map<std::string, std::string> env) {
    auto environment = agent.env();
    for (const auto& [name, value] : env) environment[name] = value;
    // A column count in place of nullopt asks runTool for a terminal.
    return runTool({std::move(args), std::move(environment), std::move(input), columns});
}

OutsideCopy::OutsideCopy(const std::string& prefix) {
    const auto config =
        std::filesystem::path(TIDORA_TOOL).parent_path().parent_path().parent_path().parent_path();
    std::string folder = (config / (prefix + "XXXXXX")).string();
    // mkdtemp fills in the XXXXXX in place, so m_folder receives the real name.
    if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_folder = folder;
    std::error_code linkError;
    std::filesystem::create_hard_link(TIDORA_TOOL, program(), linkError);
    // copy_file without an error code throws if copying also fails.
    if (linkError) std::filesystem::copy_file(TIDORA_TOOL, program());
}

OutsideCopy::~OutsideCopy() {
    std::error_code ignored;
    // The error code keeps removal failures from escaping the destructor.
    std::filesystem::remove_all(m_folder, ignored);
}

}  // namespace tidora::testing
