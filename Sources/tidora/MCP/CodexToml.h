#pragma once
// Codex's TOML configuration as a parser sees it (toml++, used only here): whether a text parses,
// and whether a rewrite changes nothing but the `mcp_servers.tidora` entry. The configurator edits
// the file line by line; these checks keep a line rule that misread the file from writing it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidora::mcp::CodexToml {

// Why the text is not valid TOML (with its line and column); nothing when it is.
std::optional<std::string> parseProblem(std::string_view text);

// Whether the text parses and holds a `mcp_servers.tidora` value, however it is spelled.
bool hasEntry(std::string_view text);

// The lines (counted from 1, in order) that write the `mcp_servers.tidora` value, however it is
// spelled: its table headers, its keys and values (a value over several lines with each of them);
// none when the text does not parse or holds no such value.
std::vector<std::size_t> entryLines(std::string_view text);

// Why `after` may not replace `before` (a text that parses); nothing when it may: `after` parses,
// holds `mcp_servers.tidora` as exactly {command = `command`, args = ["mcp", "serve"]} (or none at
// all when `command` is nothing), and every other value as `before` had it.
std::optional<std::string> rewriteProblem(std::string_view before, std::string_view after,
                                          const std::optional<std::string>& command);

}  // namespace tidora::mcp::CodexToml
