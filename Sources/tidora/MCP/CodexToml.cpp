#include "tidora/MCP/CodexToml.h"

#include <set>
#include <sstream>

#include <toml++/toml.h>

namespace tidora::mcp::CodexToml {

namespace {

// The parsed text, or the parser's description of what is wrong.
struct Parsed {
    std::optional<toml::table> table;
    std::string problem;
};

Parsed parse(std::string_view text) {
    try {
        return Parsed{toml::parse(text), {}};
    } catch (const toml::parse_error& error) {
        std::string problem(error.description());
        const auto& begin = error.source().begin;
        problem += " (line " + std::to_string(begin.line) + ", column " +
                   std::to_string(begin.column) + ")";
        return Parsed{std::nullopt, std::move(problem)};
    }
}

toml::node_view<toml::node> entry(toml::table& table) { return table["mcp_servers"]["tidora"]; }

// Takes `mcp_servers.tidora` out of the table, and `mcp_servers` when nothing else was in it.
void removeEntry(toml::table& table) {
    toml::table* servers = table["mcp_servers"].as_table();
    if (servers == nullptr) return;
    servers->erase("tidora");
    if (servers->empty()) table.erase("mcp_servers");
}

bool isOurEntry(const toml::node_view<toml::node>& node, const std::string& command) {
    const toml::table* table = node.as_table();
    if (table == nullptr || table->size() != 2) return false;
    const auto* given = (*table)["command"].as_string();
    const auto* args = (*table)["args"].as_array();
    if (given == nullptr || given->get() != command || args == nullptr || args->size() != 2)
        return false;
    const auto* first = args->get(0)->as_string();
    const auto* second = args->get(1)->as_string();
    return first != nullptr && second != nullptr && first->get() == "mcp" &&
           second->get() == "serve";
}

// The lines where `node` and everything inside it are written: a table's header (a table made by
// the keys under it has none of its own), every other value from its first line to its last.
void collectLines(const toml::node& node, std::set<std::size_t>& lines) {
    const toml::source_region& where = node.source();
    const toml::table* table = node.as_table();
    const std::size_t last =
        table != nullptr && !table->is_inline() ? where.begin.line : where.end.line;
    for (std::size_t line = where.begin.line; line != 0 && line <= last; ++line) lines.insert(line);
    if (table != nullptr) {
        for (const auto& [key, value] : *table) collectLines(value, lines);
    } else if (const toml::array* array = node.as_array()) {
        for (const toml::node& element : *array) collectLines(element, lines);
    }
}

// Compared as written out, so that values a comparison of numbers would call unequal (nan) count
// as the same when they are written the same.
std::string written(const toml::table& table) {
    std::ostringstream out;
    out << toml::toml_formatter(table);
    return out.str();
}

}  // namespace

std::optional<std::string> parseProblem(std::string_view text) {
    Parsed parsed = parse(text);
    if (parsed.table) return std::nullopt;
    return std::move(parsed.problem);
}

bool hasEntry(std::string_view text) {
    Parsed parsed = parse(text);
    return parsed.table && static_cast<bool>(entry(*parsed.table));
}

std::vector<std::size_t> entryLines(std::string_view text) {
    Parsed parsed = parse(text);
    if (!parsed.table) return {};
    const toml::node* tidora = entry(*parsed.table).node();
    if (tidora == nullptr) return {};
    std::set<std::size_t> lines;
    collectLines(*tidora, lines);
    return std::vector<std::size_t>(lines.begin(), lines.end());
}

std::optional<std::string> rewriteProblem(std::string_view before, std::string_view after,
                                          const std::optional<std::string>& command) {
    Parsed old = parse(before);
    Parsed changed = parse(after);
    if (!old.table) return "the file is not valid TOML (" + old.problem + ")";
    if (!changed.table) return "the result would not be valid TOML (" + changed.problem + ")";
    const auto tidora = entry(*changed.table);
    if (command ? !isOurEntry(tidora, *command) : static_cast<bool>(tidora)) {
        return command ? "the result would not hold exactly Tidora's mcp_servers.tidora entry"
                       : "mcp_servers.tidora would still be there";
    }
    removeEntry(*old.table);
    removeEntry(*changed.table);
    if (written(*old.table) != written(*changed.table))
        return "the result would change other settings";
    return std::nullopt;
}

}  // namespace tidora::mcp::CodexToml
