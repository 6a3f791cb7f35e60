#pragma once
// One tool call of the assistant server: the tool is found by its exact name and its handler asks
// the agent through the session's client, then turns the answer into a tool result. Every failure,
// an unknown tool included, comes back as an error result; nothing escapes call().
//
// A value holding only the client the session gave the call; calls run concurrently, each on its
// own MCPTools, and share nothing but that client (which opens a connection per request). Handlers
// block their thread on the agent, for up to the agent call's own time-out.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "BMCoding/Coder.h"
#include "BMProtocol/Approval.h"
#include "BMProtocol/CleanRequest.h"
#include "BMProtocol/Learning.h"
#include "BMProtocol/Operation.h"
#include "BMXPC/AgentClient.h"
#include "tidora/MCP/MCPArguments.h"
#include "tidora/MCP/MCPFormat.h"

namespace tidora::mcp {

class MCPTools {
public:
    explicit MCPTools(std::shared_ptr<const AgentClient> client) : m_client(std::move(client)) {}

    // Runs the tool named `name` (case-sensitive, untrimmed). A handler's BMError becomes its error
    // result; any other exception internal_error; a name that is no tool invalid_request
    // "Unknown tool <name>".
    ToolResult call(std::string_view name, const MCPArguments& arguments) const noexcept;

    // A user rule as the tools show it: the path home-relative and cleaned, the note as the agent
    // returned it.
    struct Rule {
        std::string id;
        std::string action;
        std::string path;
        std::optional<std::string> note;

        explicit Rule(const UserPreference& preference);

        static constexpr auto codingFields() {
            return FieldList{field("id", &Rule::id), field("action", &Rule::action),
                             field("path", &Rule::path), field("note", &Rule::note)};
        }
    };

    // Files `request` for the user's approval with `note` (cleaned to 300 characters; an empty one
    // is still sent) and waits for the decision: 60 s without `wait`, none for a negative one, at
    // most 300 s, counted from the agent's reply to the filing. The result of the last state seen;
    // throws the agent's BMError.
    ToolResult approve(const CleanRequest& request, const std::optional<std::string>& note,
                       std::optional<std::int64_t> wait) const;
    // The approval record with a status text telling the assistant what to do next. Throws only
    // when the record cannot be encoded.
    static ToolResult approvalResult(const ApprovalRequest& request);
    // "Cleaned <n> item(s), freed …, quarantined … (undo restores), …." or, for a dry run,
    // "Dry run: <n> item(s) would be cleaned."
    static std::string summaryLine(const OperationSummary& summary);

private:
    ToolResult status() const;
    ToolResult scan(const MCPArguments& arguments) const;
    ToolResult planItems(const MCPArguments& arguments) const;
    ToolResult usage(const MCPArguments& arguments) const;
    ToolResult explain(const MCPArguments& arguments) const;
    ToolResult apps(const MCPArguments& arguments) const;
    ToolResult history(const MCPArguments& arguments) const;
    ToolResult quarantine() const;
    ToolResult clean(const MCPArguments& arguments) const;
    ToolResult checkApproval(const MCPArguments& arguments) const;
    ToolResult uninstall(const MCPArguments& arguments) const;
    ToolResult undo(const MCPArguments& arguments) const;
    ToolResult preferences() const;
    ToolResult setPreference(const MCPArguments& arguments) const;
    ToolResult learned(const MCPArguments& arguments) const;

    const AgentClient& client() const { return *m_client; }

    std::shared_ptr<const AgentClient> m_client;
};

}  // namespace tidora::mcp
