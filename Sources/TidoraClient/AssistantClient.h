#pragma once
// The AI assistants the assistant server can be connected to, as the tool's `--client` option and
// its status output name them, and as people read them. The tool writes their configuration; the
// application asks the tool to.

#include <array>
#include <string_view>

#include "BMCoding/RawEnum.h"

namespace tidora::client {

struct AssistantClientCases {
    enum Value : int { claudeCode, claudeDesktop, codex };
    static constexpr std::array<std::string_view, 3> raws{"claude-code", "claude-desktop", "codex"};
    static constexpr std::string_view typeName = "AssistantClient";
};
using AssistantClient = RawEnum<AssistantClientCases>;

// "Claude Code", "Claude Desktop", "Codex".
constexpr std::string_view assistantName(AssistantClient client) {
    switch (client) {
    case AssistantClient::claudeCode: return "Claude Code";
    case AssistantClient::claudeDesktop: return "Claude Desktop";
    case AssistantClient::codex: break;
    }
    return "Codex";
}

}  // namespace tidora::client
