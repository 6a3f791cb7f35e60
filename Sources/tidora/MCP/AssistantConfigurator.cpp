/*
 * Carries out the assistant set-up. Each public operation dispatches on the client to a private
 * routine. For Claude Code that routine runs the `claude` program it finds; for Claude Desktop it
 * edits the JSON object under "mcpServers"; for Codex it edits the TOML text by removing the
 * tidora table and appending a fresh block. File paths come from the `environment` map and `home`
 * that the caller supplies; only processEnvironment reads the live environment. Every rewrite
 * hands the text it read to AssistantFiles::write, and a Codex rewrite is first checked by
 * CodexToml::rewriteProblem. Failures surface as Failure carrying the message to show.
 */
#include "tidora/MCP/AssistantConfigurator.h"

#include <cstdio>
#include <cstring>

#include "BMCoding/CodingError.h"
#include "BMCoding/Unicode.h"
#include "BMPlatform/Directory.h"
#include "BMPlatform/ProcessInfo.h"
#include "BMPlatform/ProcessRunner.h"
#include "tidora/CommandLine.h"
#include "tidora/MCP/AssistantFiles.h"
#include "tidora/MCP/CodexToml.h"

// The process environment, read only by processEnvironment.
extern char** environ;

namespace tidora::mcp {

namespace {

using Failure = AssistantConfigurator::Failure;

// The exact header written for Codex; removingTomlSection compares each trimmed line with it.
constexpr std::string_view codexHeader = "[mcp_servers.tidora]";

// The path inside a JSON or TOML string: backslash and double quote escaped, and the control
// characters, which neither format takes as they are, as \uXXXX.
std::string escapedPath(std::string_view path) {
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            // Backslash, u, four hex digits and the terminating zero need seven bytes, which fit
            // the eight-byte buffer.
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

// The path as one shell word: as it is when every character is one a shell takes literally, else
// in single quotes (an embedded quote as '\'').
std::string shellWord(std::string_view path) {
    const auto plain = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               std::strchr("_./,:@%+=-", c) != nullptr;
    };
    // An empty path has to be quoted, or it would vanish as a shell word; it becomes ''.
    bool quote = path.empty();
    // When c is NUL, strchr finds the terminating zero of its set, so plain would accept it; this
    // explicit test forces quoting instead.
    for (const char c : path) quote = quote || c == '\0' || !plain(c);
    if (!quote) return std::string(path);
    std::string out = "'";
    for (const char c : path) {
        if (c == '\'') {
            // Example: it's becomes 'it'\''s'. The quoted part closes, an escaped quote follows,
            // and a new quoted part opens.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// The TOML table written for Codex. The path is escaped as a TOML basic string, and the block ends
// with a line feed.
std::string codexBlock() {
    return std::string(codexHeader) + "\ncommand = \"" +
           escapedPath(AssistantConfigurator::bmPath()) + "\"\nargs = [\"mcp\", \"serve\"]\n";
}

struct Run {
    bool started = false;
    int startError = 0;
    // Defaults to failure, so a default Run never reads as success.
    int status = 1;
    // Standard output and error together, trimmed, invalid UTF-8 replaced.
    std::string output;
};

Run run(const std::string& program, std::vector<std::string> arguments) {
    const ProcessResult result =
        runProcess(ProcessRequest{.program = program,
                                  .arguments = std::move(arguments),
                                  .environment = {},
                                  .timeout = std::nullopt,
                                  .errors = ErrorStream::mergedIntoOutput});
    int status = result.terminationStatus;
    // A signal ending follows the shell's convention of 128 plus terminationStatus; for example, 9
    // gives 137.
    if (result.endedBySignal) status = 128 + result.terminationStatus;
    return Run{.started = result.started,
               .startError = result.startError,
               .status = result.started ? status : 1,
               .output = Unicode::trimmed(Unicode::replacingInvalid(result.output),
                                          Unicode::Blanks::whiteSpace)};
}

// What a program that failed said; its exit status when it said nothing.
std::string programMessage(const Run& ended) {
    // Output already holds standard error merged in, so this is whatever the program printed.
    if (!ended.output.empty()) return ended.output;
    return "it ended with status " + std::to_string(ended.status) + " and no message";
}

// Whether the object's "mcpServers" object has a "tidora" member; false for a file that cannot be
// read.
bool jsonHasEntry(const std::string& path) {
    // Any Failure from reading counts as no entry, which keeps status from ever failing on this
    // file.
    try {
        std::optional<std::string> text;
        const Json root = AssistantFiles::readObject(path, text);
        const Json* servers = root.find("mcpServers");
        return servers != nullptr && servers->isObject() && servers->find("tidora") != nullptr;
    } catch (const Failure&) {
        return false;
    }
}

// The file's object with the "mcpServers" object (an empty one in place of any other value).
Json::Object serversOf(const Json& root) {
    const Json* servers = root.find("mcpServers");
    // Example: "mcpServers": [] gives an empty object, and install then writes an object in its
    // place.
    return servers != nullptr && servers->isObject() ? servers->object() : Json::Object{};
}

void writeObject(const std::string& path, const Json& root, const std::optional<std::string>& old) {
    std::string text;
    try {
        // jsonText's EncodingError becomes a Failure naming the path, so callers need catch only
        // Failure; nothing is written in that case.
        text = AssistantFiles::jsonText(root);
    } catch (const EncodingError& error) {
        throw Failure("Could not write " + path + ": " + error.what());
    }
    AssistantFiles::write(path, text, old);
}

// The Codex file's text as read (nothing when missing), refused unless it parses as TOML.
std::optional<std::string> readCodex(const std::string& path) {
    std::optional<std::string> text = AssistantFiles::readText(path);
    if (text) {
        // An existing file that does not parse is refused before any change is built; a missing
        // file passes as nothing.
        if (const auto problem = CodexToml::parseProblem(*text))
            throw Failure(AssistantFiles::unreadable(path, *problem));
    }
    return text;
}

// The lines of the text that write Tidora's entry, each as "  <number>: <line>" on a line of its
// own; empty when it holds none.
std::string entryLinesText(std::string_view text) {
    std::string shown;
    const std::vector<std::size_t> numbers = CodexToml::entryLines(text);
    std::size_t number = 1;
    std::size_t start = 0;
    for (const std::size_t wanted : numbers) {
        for (; number < wanted && start != std::string_view::npos; ++number) {
            const std::size_t end = text.find('\n', start);
            start = end == std::string_view::npos ? end : end + 1;
        }
        // A wanted number past the last line ends the list.
        if (start == std::string_view::npos) break;
        // On the last line find gives npos, and substr clamps the length to the end of the text.
        const std::string_view line = text.substr(start, text.find('\n', start) - start);
        // A carriage return from a CRLF file is dropped so the shown line is not garbled.
        shown += "\n  " + std::to_string(wanted) + ": " +
                 std::string(line.ends_with('\r') ? line.substr(0, line.size() - 1) : line);
    }
    return shown;
}

void writeCodex(const std::string& path, const std::string& text,
                const std::optional<std::string>& old, const std::optional<std::string>& command) {
    // A missing file is checked as empty text, which is how installCodex builds from it. command
    // is the entry's expected command, or nothing when no entry may remain.
    if (const auto problem = CodexToml::rewriteProblem(old.value_or(""), text, command)) {
        std::string message =
            path + " could not be updated safely: " + *problem + "; not modifying it.";
        // An entry written by hand in another form than the line rule takes apart: the user is
        // shown where it is.
        if (const std::string lines = entryLinesText(old.value_or("")); !lines.empty()) {
            message +=
                " Tidora's entry is written by hand on these lines; change or remove them "
                "yourself:" +
                lines;
        }
        throw Failure(message);
    }
    // Reached only once the check has passed the new text against the old.
    AssistantFiles::write(path, text, old);
}

}  // namespace

std::map<std::string, std::string> AssistantConfigurator::processEnvironment() {
    std::map<std::string, std::string> variables;
    // Both null tests end the walk, including when environ itself is null.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        // An entry without '=' is skipped; when a name appears twice, emplace keeps the first
        // value.
        if (equals != std::string_view::npos) {
            variables.emplace(std::string(text.substr(0, equals)),
                              std::string(text.substr(equals + 1)));
        }
    }
    return variables;
}

std::string AssistantConfigurator::claudeDesktopConfig() const {
    if (const auto found = environment.find("BM_CLAUDE_DESKTOP_CONFIG"); found != environment.end())
        return found->second;
    return home + "/Library/Application Support/Claude/claude_desktop_config.json";
}

std::string AssistantConfigurator::claudeCodeConfig() const {
    if (const auto found = environment.find("BM_CLAUDE_CODE_CONFIG"); found != environment.end())
        return found->second;
    return home + "/.claude.json";
}

std::string AssistantConfigurator::codexConfig() const {
    // Example: CODEX_HOME=/x gives /x/config.toml; without it the result is
    // <home>/.codex/config.toml.
    if (const auto found = environment.find("CODEX_HOME"); found != environment.end()) {
        return found->second + "/config.toml";
    }
    return home + "/.codex" + "/config.toml";
}

std::string_view AssistantConfigurator::name(Client client) {
    return client::assistantName(client);
}

std::string AssistantConfigurator::bmPath() {
    // Any path holding .app/Contents/MacOS/ counts as inside a bundle, whatever the bundle is
    // called.
    if (const auto executable = ProcessInfo::ownExecutablePath()) return executable->string();
    return cli::CommandLine::firstArgument();
}

std::optional<std::string> AssistantConfigurator::bundleWarning() {
    const std::string path = bmPath();
    if (path.find(".app/Contents/MacOS/") != std::string::npos) return std::nullopt;
    return "warning: " + path +
           " is not inside Tidora.app; the assistant will launch this development build.\n";
}

std::string AssistantConfigurator::snippet(Client client) const {
    switch (client) {
    case Client::claudeCode:
        // shellWord keeps a path with spaces as one argument when the line is pasted into a shell.
        return "claude mcp add --scope user tidora -- " + shellWord(bmPath()) + " mcp serve";
    case Client::claudeDesktop:
        return "{\n  \"mcpServers\": {\n    \"tidora\": { \"command\": \"" + escapedPath(bmPath()) +
               "\", \"args\": [\"mcp\", \"serve\"] }\n  }\n}";
    // codex breaks out so that the return after the switch also covers any value not listed.
    case Client::codex: break;
    }
    return codexBlock();
}

std::string AssistantConfigurator::install(Client client) const {
    switch (client) {
    case Client::claudeCode: return installClaudeCode();
    case Client::claudeDesktop: return installClaudeDesktop();
    case Client::codex: break;
    }
    return installCodex();
}

std::string AssistantConfigurator::uninstall(Client client) const {
    switch (client) {
    case Client::claudeCode: return uninstallClaudeCode();
    case Client::claudeDesktop: return uninstallClaudeDesktop();
    case Client::codex: break;
    }
    return uninstallCodex();
}

std::vector<AssistantConfigurator::StatusRow> AssistantConfigurator::status() const {
    bool codex = false;
    // A Failure while reading the Codex file leaves codex false rather than failing status.
    try {
        const auto text = AssistantFiles::readText(codexConfig());
        // Also an entry written by hand in another form (a quoted name, dotted keys), which Codex
        // loads all the same.
        codex =
            text && (text->find(codexHeader) != std::string::npos || CodexToml::hasEntry(*text));
    } catch (const Failure&) {
    }
    return {
        StatusRow{std::string(Client(Client::claudeCode).raw()), jsonHasEntry(claudeCodeConfig()),
                  claudeCodeConfig()},
        StatusRow{std::string(Client(Client::claudeDesktop).raw()),
                  jsonHasEntry(claudeDesktopConfig()), claudeDesktopConfig()},
        StatusRow{std::string(Client(Client::codex).raw()), codex, codexConfig()},
    };
}

// Splits on line feeds and keeps any carriage return inside its line. Skipping starts at our
// header or a sub-table header. It ends at the next line starting with '[', which is itself kept.
// A later tidora sub-table header seen while skipping matches first, so skipping goes on. Example:
// "[a]", "x=1", "[mcp_servers.tidora]", "command=…", "[b]" keeps [a], x=1 and [b].
std::string AssistantConfigurator::removingTomlSection(std::string_view text) {
    std::string out;
    bool skipping = false;
    bool first = true;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line =
            text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        const std::string t = Unicode::trimmed(line, Unicode::Blanks::tabAndSpaceSeparators);
        bool keep = !skipping;
        if (t == codexHeader || t.starts_with("[mcp_servers.tidora.")) {
            skipping = true;
            keep = false;
        } else if (skipping && t.starts_with('[')) {
            skipping = false;
            keep = true;
        }
        if (keep) {
            // first avoids a leading line feed; joining restores exactly the line feeds that stood
            // between kept lines.
            if (!first) out += '\n';
            out += line;
            first = false;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    while (out.ends_with("\n\n")) out.pop_back();
    return out;
}

std::optional<std::string> AssistantConfigurator::findClaude() const {
    // A given program is returned as it is, without the executable test the searched candidates
    // get.
    if (const auto given = environment.find("BM_CLAUDE_BIN"); given != environment.end())
        return given->second;
    std::vector<std::string> candidates;
    if (const auto path = environment.find("PATH"); path != environment.end()) {
        std::string_view rest = path->second;
        while (true) {
            const std::size_t colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            // Empty PATH entries are skipped instead of being read as the current folder.
            if (!entry.empty()) candidates.push_back(std::string(entry) + "/claude");
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // Fallbacks after PATH, tried in this order; the first executable file wins.
    candidates.push_back(home + "/.claude/local/claude");
    candidates.push_back(home + "/.local/bin/claude");
    candidates.push_back("/opt/homebrew/bin/claude");
    candidates.push_back("/usr/local/bin/claude");
    for (const auto& candidate : candidates) {
        if (Directory::isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

std::string AssistantConfigurator::installClaudeCode() const {
    const auto claude = findClaude();
    if (!claude)
        throw Failure("Claude Code CLI not found. Run this yourself:\n  " +
                      snippet(Client::claudeCode));
    // Removing first lets add replace an existing entry. The result is ignored because claude also
    // fails when there was nothing to remove.
    run(*claude, {"mcp", "remove", "--scope", "user", "tidora"});
    const Run added =
        run(*claude, {"mcp", "add", "--scope", "user", "tidora", "--", bmPath(), "mcp", "serve"});
    if (!added.started)
        throw Failure("claude mcp add failed: " + std::string(std::strerror(added.startError)));
    if (added.status != 0) throw Failure("claude mcp add failed: " + programMessage(added));
    return "Added Tidora to Claude Code (user scope). Start a new Claude Code session to use it.";
}

std::string AssistantConfigurator::uninstallClaudeCode() const {
    const auto claude = findClaude();
    if (!claude) throw Failure("Claude Code CLI not found.");
    const Run removed = run(*claude, {"mcp", "remove", "--scope", "user", "tidora"});
    if (removed.started && removed.status == 0) return "Removed Tidora from Claude Code.";
    // claude also fails when there was nothing to remove, and one that is not there has nothing to
    // remove; only Claude Code's own file tells whether an entry is left.
    if (!jsonHasEntry(claudeCodeConfig())) return "Tidora was not configured in Claude Code.";
    // Reached only while the file still shows an entry, so a start failure is reported and never
    // taken as success.
    if (!removed.started)
        throw Failure("Could not start " + *claude + ": " + std::strerror(removed.startError));
    throw Failure("claude mcp remove failed: " + programMessage(removed));
}

std::string AssistantConfigurator::installClaudeDesktop() const {
    const std::string path = claudeDesktopConfig();
    std::optional<std::string> old;
    Json root = AssistantFiles::readObject(path, old);
    Json::Object servers = serversOf(root);
    // insert_or_assign replaces an earlier tidora entry whole and leaves the other servers as they
    // were.
    servers.insert_or_assign(
        "tidora", Json(Json::Object{{"command", Json(bmPath())},
                                    {"args", Json(Json::Array{Json("mcp"), Json("serve")})}}));
    // The rebuilt servers object replaces whatever value "mcpServers" held before.
    root.object().insert_or_assign("mcpServers", Json(std::move(servers)));
    writeObject(path, root, old);
    return "Added Tidora to Claude Desktop (" + path + "). Restart Claude Desktop to use it.";
}

std::string AssistantConfigurator::uninstallClaudeDesktop() const {
    const std::string path = claudeDesktopConfig();
    std::optional<std::string> old;
    Json root = AssistantFiles::readObject(path, old);
    Json::Object servers = serversOf(root);
    // erase returns how many were removed; 0 means there was no entry, and the file is left
    // untouched.
    if (servers.erase("tidora") == 0) return "Tidora was not configured in Claude Desktop.";
    root.object().insert_or_assign("mcpServers", Json(std::move(servers)));
    writeObject(path, root, old);
    return "Removed Tidora from Claude Desktop.";
}

std::string AssistantConfigurator::installCodex() const {
    const std::string path = codexConfig();
    const std::optional<std::string> old = readCodex(path);
    // Any existing tidora table is removed first, so install replaces the entry rather than adding
    // a second one.
    std::string text = removingTomlSection(old.value_or(""));
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    // A blank line separates the remaining text from the new block. Example: "x=1" with no line
    // feed becomes "x=1", a line feed, a blank line, then the block; a missing file gets the block
    // alone.
    if (!text.empty()) text += '\n';
    text += codexBlock();
    // bmPath is the command the check expects to find in our entry.
    writeCodex(path, text, old, bmPath());
    return "Added Tidora to Codex (" + path + "). Start a new Codex session to use it.";
}

std::string AssistantConfigurator::uninstallCodex() const {
    const std::string path = codexConfig();
    const std::optional<std::string> old = readCodex(path);
    // An entry spelled otherwise than the header line is still found, so that it is never
    // reported as absent while Codex goes on loading it.
    if (!old || (old->find(codexHeader) == std::string::npos && !CodexToml::hasEntry(*old))) {
        return "Tidora was not configured in Codex.";
    }
    // Nothing tells the check that no entry may remain. An entry in another form that the section
    // removal leaves behind is refused, and its lines are shown.
    writeCodex(path, removingTomlSection(*old), old, std::nullopt);
    return "Removed Tidora from Codex.";
}

}  // namespace tidora::mcp
