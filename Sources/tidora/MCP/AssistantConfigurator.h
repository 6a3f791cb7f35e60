#pragma once
// Connects outside AI assistants to the assistant server: adds, removes and reports one server
// entry, "tidora" started as `<this tool> mcp serve`, in the configuration of Claude Code (through
// its own `claude` program), Claude Desktop (its JSON file) and Codex (its TOML file), and gives
// the same entry as text for setting it up by hand. Used by `tidora mcp install|uninstall|status`.
//
// A file is rewritten only when it was read and understood whole: one that exists but cannot be
// read, is not UTF-8 or does not parse fails install and uninstall with nothing written (only a
// missing file counts as empty). A Codex rewrite is parsed again before it is written and must
// hold exactly our entry (or none) with everything else as it was; when it cannot (an entry written
// by hand in another form: a quoted name, dotted keys, a comment after the header), the refusal
// names the lines of that entry, which status counts as configured. A rewrite first copies the file
// to <path>.tidora-backup, then replaces it atomically; both keep the file's permission bits, and
// a path that is a symbolic link is written through to its target, so it stays a link.
//
// A value: every operation runs to its end on the calling thread and prints nothing. Running
// `claude` blocks without a time-out until the program exits.

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "BMCoding/Coder.h"
#include "BMCoding/RawEnum.h"
#include "TidoraClient/AssistantClient.h"

namespace tidora::mcp {

struct AssistantConfigurator {
    using Client = client::AssistantClient;

    struct StatusRow {
        std::string client;
        bool configured = false;
        // The configuration file consulted.
        std::string location;

        friend bool operator==(const StatusRow&, const StatusRow&) = default;

        static constexpr auto codingFields() {
            return FieldList{field("client", &StatusRow::client),
                             field("configured", &StatusRow::configured),
                             field("location", &StatusRow::location)};
        }
    };

    // The configurator's failures, file and process failures included; what() is the text shown
    // to the user, unchanged.
    class Failure : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // The variables consulted (BM_CLAUDE_BIN, BM_CLAUDE_CODE_CONFIG, BM_CLAUDE_DESKTOP_CONFIG,
    // CODEX_HOME, PATH); never the live environment. A variable present is used as it is, even
    // empty.
    std::map<std::string, std::string> environment;
    // The user's home folder, without a trailing "/".
    std::string home;

    // This process's environment, for `environment`.
    static std::map<std::string, std::string> processEnvironment();

    std::string claudeDesktopConfig() const;
    std::string claudeCodeConfig() const;
    std::string codexConfig() const;

    // "Claude Code", "Claude Desktop", "Codex".
    static std::string_view name(Client client);

    // The message to show; throws Failure. Adds or replaces the entry for one assistant.
    std::string install(Client client) const;
    // The message to show, also when the assistant had no entry; throws Failure.
    std::string uninstall(Client client) const;
    // One row per client, in Client order; reads only and never fails (a failure reads as not
    // configured).
    std::vector<StatusRow> status() const;
    // The entry as text for the assistant's own set-up; touches nothing.
    std::string snippet(Client client) const;

    // The tool's own path, links resolved (the first command-line argument when the kernel does
    // not tell).
    static std::string bmPath();
    // The warning line (with its line feed) that install shows first when the tool does not run
    // from inside an application bundle; nothing inside one.
    static std::optional<std::string> bundleWarning();

    // The text without the `mcp_servers.tidora` table and its sub-tables (their header lines,
    // exactly "[mcp_servers.tidora]" or starting "[mcp_servers.tidora.", blanks around ignored,
    // up to the next header); trailing blank lines collapse to one line feed.
    static std::string removingTomlSection(std::string_view text);

private:
    std::optional<std::string> findClaude() const;
    std::string installClaudeCode() const;
    std::string uninstallClaudeCode() const;
    std::string installClaudeDesktop() const;
    std::string uninstallClaudeDesktop() const;
    std::string installCodex() const;
    std::string uninstallCodex() const;
};

}  // namespace tidora::mcp
