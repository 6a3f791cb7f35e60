// `tidora mcp install|uninstall|status`: the real tool on a temporary home, with a fake `claude`
// (Tests/Fixtures/fake-claude) and the assistants' files under the home. What each writes, what it
// leaves byte for byte, its messages and exit statuses; and the Codex line rule in-process.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "BMCoding/JsonReader.h"
#include "Support/TempDir.h"
#include "ToolHelpers.h"
#include "tidora/MCP/AssistantConfigurator.h"

namespace tidora {
namespace {

using mcp::AssistantConfigurator;
using testing::TempDir;
using testing::ToolResult;

// Reads the whole file in binary mode, so comparisons see every byte, line ends included. A file
// that cannot be opened gives an empty string.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Creates the parent directories first, so a test can place a file deep under a fresh home. It
// then writes the text unchanged in binary mode, replacing any file already at that path.
void put(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Keeps only the permission, setuid, setgid and sticky bits (07777) of the mode. If stat fails,
// the zero-initialised struct makes the result 0, which no expected mode equals.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Install writes this canonical path of the built tool as the server's command, so every
// expectation compares against it. `block` is the exact TOML table that install appends, with its
// "mcp" and "serve" arguments.
const std::string tool = std::filesystem::canonical(TIDORA_TOOL).string();
const std::string block =
    "[mcp_servers.tidora]\ncommand = \"" + tool + "\"\nargs = [\"mcp\", \"serve\"]\n";

// A home with the fake `claude` named by BM_CLAUDE_BIN and Claude Desktop's file under it.
struct Home {
    TempDir dir;
    // The fixture is copied here and handed to the tool through BM_CLAUDE_BIN. Its directory also
    // holds the steering files and the "runs" record read below.
    std::filesystem::path claude = dir.path() / "bin/claude";
    // Reaches the tool through BM_CLAUDE_DESKTOP_CONFIG. A test that erases that variable gets the
    // default path under HOME's Library folder instead.
    std::filesystem::path desktop = dir.path() / "Claude/claude_desktop_config.json";
    // No variable sets `codex` or `claudeCode`. They are the paths the tool uses by default under
    // HOME, as PathsFollowTheVariablesAsGiven shows for the home "/h".
    std::filesystem::path codex = dir.path() / ".codex/config.toml";
    std::filesystem::path claudeCode = dir.path() / ".claude.json";

    // Steering files that steer writes live beside this copy, under this Home's own directory.
    Home() {
        std::filesystem::create_directories(claude.parent_path());
        std::filesystem::copy_file(std::string(TIDORA_FIXTURES) + "/fake-claude", claude);
    }

    // PATH starts with a directory no test creates and then lists only /usr/bin and /bin. So once
    // BM_CLAUDE_BIN is erased, the tool can find a claude program only in those two places.
    std::map<std::string, std::string> env() const {
        return {{"HOME", dir.str()},
                {"BM_CLAUDE_BIN", claude.string()},
                {"BM_CLAUDE_DESKTOP_CONFIG", desktop.string()},
                {"PATH", dir.str() + "/empty:/usr/bin:/bin"}};
    }

    // Entries in `extra` replace entries of env() that have the same name, for example a
    // BM_CLAUDE_BIN that points nowhere. "mcp" is put in front of the arguments, so callers pass
    // only the subcommand and its flags.
    ToolResult tidora(std::vector<std::string> args,
                      std::map<std::string, std::string> extra = {}) const {
        auto environment = env();
        for (auto& [name, value] : extra) environment[name] = value;
        args.insert(args.begin(), "mcp");
        return testing::runTool({std::move(args), std::move(environment), {}, std::nullopt});
    }

    // The fake records each of its calls in this file. The expectations read it as one line per
    // call, with every argument followed by '|'.
    std::string runs() const { return contents(claude.parent_path() / "runs"); }
    // Writes a file next to the fake. The tests use names such as "status-add", "output" and
    // "errors" to set the fake's exit status and what it prints. A file stays until it is removed,
    // so one steer affects every later call.
    void steer(const std::string& file, const std::string& text) const {
        put(claude.parent_path() / file, text);
    }
};

// When install or uninstall rewrites a file, it keeps the file's previous content beside it under
// this name.
std::string backupOf(const std::filesystem::path& path) { return path.string() + ".tidora-backup"; }

// Without BM_CLAUDE_DESKTOP_CONFIG, the desktop path falls back to the default under the home.
// With --human, status prints a fixed-width table with one row per client.
TEST(MCPInstallThreads, StatusShowsItsColumnsAndIsJSONWhenPiped) {
    Home home;
    auto environment = home.env();
    environment.erase("BM_CLAUDE_DESKTOP_CONFIG");
    const auto text =
        testing::runTool({{"mcp", "status", "--human"}, environment, {}, std::nullopt});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.err, "");
    const std::string h = home.dir.str();
    EXPECT_EQ(text.out, "claude-code      not configured  " + h +
                            "/.claude.json\n"
                            "claude-desktop   not configured  " +
                            h +
                            "/Library/Application Support/Claude/claude_desktop_config.json\n"
                            "codex            not configured  " +
                            h + "/.codex/config.toml\n");

    // An entry whose value is null still counts as configured. So does a TOML table header that
    // has no keys under it.
    put(home.claudeCode, R"({"mcpServers": {"tidora": null}})");
    put(home.codex, "[mcp_servers.tidora]\n");
    // With neither --human nor --json, piped output is JSON. It is compared parsed, so spacing and
    // key order do not matter.
    const auto piped = home.tidora({"status"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(readJson(piped.out), readJson(R"([
        {"client": "claude-code", "configured": true, "location": ")" +
                                            h + R"(/.claude.json"},
        {"client": "claude-desktop", "configured": false, "location": ")" +
                                            home.desktop.string() + R"("},
        {"client": "codex", "configured": true, "location": ")" +
                                            h + R"(/.codex/config.toml"}])"));
}

TEST(MCPInstallThreads, ClaudeDesktopKeepsEverythingElse) {
    // The entry install must write. It is compared as parsed JSON, so the tool may write its keys
    // in either order.
    const std::string entry = R"({"args": ["mcp", "serve"], "command": ")" + tool + R"("})";
    // "missing" and "empty" get a new object. "array" has a non-object mcpServers replaced, while
    // a number too large for 64 bits survives untouched. "others" keeps the sibling server and the
    // top-level key, and has its non-object tidora value replaced.
    const struct {
        const char* name;
        std::optional<std::string> before;
        std::string installed;
        std::string uninstalled;
    } cases[] = {
        {"missing", std::nullopt, R"({"mcpServers": {"tidora": )" + entry + "}}",
         R"({"mcpServers": {}})"},
        {"empty", "", R"({"mcpServers": {"tidora": )" + entry + "}}", R"({"mcpServers": {}})"},
        {"array", R"({"mcpServers": [1], "n": 12345678901234567890})",
         R"({"mcpServers": {"tidora": )" + entry + R"(}, "n": 12345678901234567890})",
         R"({"mcpServers": {}, "n": 12345678901234567890})"},
        {"others", R"({"z": 1.5, "mcpServers": {"other": {"command": "/x/y"}, "tidora": 3}})",
         R"({"mcpServers": {"other": {"command": "/x/y"}, "tidora": )" + entry + R"(}, "z": 1.5})",
         R"({"mcpServers": {"other": {"command": "/x/y"}}, "z": 1.5})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        if (c.before) put(home.desktop, *c.before);
        const auto installed = home.tidora({"install", "--client", "claude-desktop", "--human"});
        EXPECT_EQ(installed.status, 0);
        EXPECT_EQ(installed.out, "Added Tidora to Claude Desktop (" + home.desktop.string() +
                                     "). Restart Claude Desktop to use it.\n");
        const std::string written = contents(home.desktop);
        EXPECT_EQ(readJson(written), readJson(c.installed));
        // The rewritten file must end with the closing brace followed by a newline.
        EXPECT_TRUE(written.ends_with("}\n"));
        // A backup is made only when a file existed before, and it holds the exact earlier bytes,
        // even when the file was empty.
        EXPECT_EQ(std::filesystem::exists(backupOf(home.desktop)), c.before.has_value());
        if (c.before) {
            EXPECT_EQ(contents(backupOf(home.desktop)), *c.before);
        }

        EXPECT_EQ(home.tidora({"uninstall", "--client", "claude-desktop", "--human"}).out,
                  "Removed Tidora from Claude Desktop.\n");
        EXPECT_EQ(readJson(contents(home.desktop)), readJson(c.uninstalled));
        // The second uninstall finds nothing to remove. It must say so and leave the file byte for
        // byte as the first uninstall wrote it.
        const std::string after = contents(home.desktop);
        EXPECT_EQ(home.tidora({"uninstall", "--client", "claude-desktop", "--human"}).out,
                  "Tidora was not configured in Claude Desktop.\n");
        EXPECT_EQ(contents(home.desktop), after);
    }

    // An mcpServers array holds no entry, so uninstall reports "not configured", leaves the file
    // and writes no backup. Once the file is gone, uninstall must not create one.
    Home bare;
    put(bare.desktop, R"({"mcpServers": [1]})");
    const auto untouched = bare.tidora({"uninstall", "--client", "claude-desktop", "--json"});
    EXPECT_EQ(untouched.status, 0);
    EXPECT_EQ(
        readJson(untouched.out),
        readJson(
            R"({"client": "claude-desktop", "message": "Tidora was not configured in Claude Desktop."})"));
    EXPECT_FALSE(std::filesystem::exists(backupOf(bare.desktop)));
    std::filesystem::remove(bare.desktop);
    EXPECT_EQ(bare.tidora({"uninstall", "--client", "claude-desktop", "--human"}).out,
              "Tidora was not configured in Claude Desktop.\n");
    EXPECT_FALSE(std::filesystem::exists(bare.desktop));
}

// The starting file has no final newline. Install ends the last line, adds a blank line and then
// the table. A second install writes the same bytes again, and its backup is the file as the first
// install left it.
TEST(MCPInstallThreads, CodexHoldsOneTableAndLosesOnlyIt) {
    Home home;
    put(home.codex, "model = \"o3\"");
    const auto first = home.tidora({"install", "--client", "codex", "--json"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(readJson(first.out),
              readJson(R"({"client": "codex", "message": "Added Tidora to Codex ()" +
                       home.codex.string() + R"(). Start a new Codex session to use it."})"));
    EXPECT_EQ(contents(home.codex), "model = \"o3\"\n\n" + block);
    EXPECT_EQ(home.tidora({"install", "--client", "codex"}).status, 0);
    EXPECT_EQ(contents(home.codex), "model = \"o3\"\n\n" + block);
    EXPECT_EQ(contents(backupOf(home.codex)), "model = \"o3\"\n\n" + block);

    // In "sub-table", removal takes the header, its keys and the [mcp_servers.tidora.env]
    // sub-table up to the next header, but keeps the blank line that came before the section. In
    // "indented", a header preceded by spaces and a tab is still found, and the result is just "a
    // = 1" with no newline.
    const struct {
        const char* name;
        std::string before;
        std::string after;
    } removals[] = {
        {"sub-table",
         "a = 1\n\n[mcp_servers.tidora]\ncommand = \"x\"\nargs = []\n\n[mcp_servers.tidora.env]\nK "
         "= \"v\"\n"
         "[other]\nb = 2\n",
         "a = 1\n\n[other]\nb = 2\n"},
        {"indented", "a = 1\n \t[mcp_servers.tidora]\n  command = \"x\"\n\n\n", "a = 1"},
    };
    for (const auto& c : removals) {
        SCOPED_TRACE(c.name);
        put(home.codex, c.before);
        // Status must report each hand-placed table as configured before uninstall runs on it.
        EXPECT_NE(home.tidora({"status", "--human"}).out.find("codex            configured"),
                  std::string::npos);
        const auto removed = home.tidora({"uninstall", "--client", "codex", "--human"});
        EXPECT_EQ(removed.status, 0);
        EXPECT_EQ(removed.out, "Removed Tidora from Codex.\n");
        EXPECT_EQ(contents(home.codex), c.after);
        // The backup holds the file as it was just before this uninstall, that is, the text this
        // iteration put.
        EXPECT_EQ(contents(backupOf(home.codex)), c.before);
    }
    // After the last removal no table is left, so uninstall reports that there was nothing to
    // remove.
    EXPECT_EQ(home.tidora({"uninstall", "--client", "codex", "--human"}).out,
              "Tidora was not configured in Codex.\n");
}

// Each case is a file the tool must refuse as a whole: a TOML file with a byte that is not UTF-8,
// broken TOML, broken JSON, and JSON whose top level is not an object. Both commands are tried on
// a fresh Home for each case.
TEST(MCPInstallThreads, AFileItCannotTakeWholeIsLeftByteForByte) {
    const struct {
        const char* name;
        const char* client;
        const char* file;
        std::string text;
        std::string message;
    } cases[] = {
        {"codex not UTF-8", "codex", ".codex/config.toml", "a = \"\xff\"\n",
         "could not be read: it is not UTF-8 text"},
        {"invalid TOML", "codex", ".codex/config.toml", "a = \n", "could not be read: "},
        {"invalid JSON", "claude-desktop", "Claude/claude_desktop_config.json",
         "{\"mcpServers\": ", "could not be read: "},
        {"JSON array", "claude-desktop", "Claude/claude_desktop_config.json", "[]",
         "is not a JSON object; not modifying it."},
    };
    for (const auto& c : cases) {
        for (const char* command : {"install", "uninstall"}) {
            SCOPED_TRACE(std::string(c.name) + " " + command);
            Home home;
            const auto path = home.dir.path() / c.file;
            put(path, c.text);
            const auto result = home.tidora({command, "--client", c.client, "--human"});
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            // The error must start with the path, carry the case's reason and end with "; not
            // modifying it.". Standard output stays empty and the exit status is 1.
            EXPECT_TRUE(result.err.starts_with("error: " + path.string() + " ")) << result.err;
            EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
            EXPECT_TRUE(result.err.ends_with("; not modifying it.\n")) << result.err;
            // When the tool refuses, neither the file nor any backup may change.
            EXPECT_EQ(contents(path), c.text);
            EXPECT_FALSE(std::filesystem::exists(backupOf(path)));
        }
    }
}

// Codex loads an entry however it is spelled; one the line rule cannot take apart is counted and
// shown to the user, never rewritten.
TEST(MCPInstallThreads, ACodexEntryWrittenByHandIsSeenAndItsLinesNamed) {
    const struct {
        const char* name;
        std::string text;
        std::string lines;
    } cases[] = {
        {"quoted name",
         "model = \"o3\"\n\n[mcp_servers.\"tidora\"]\ncommand = \"x\"\nargs = [\"mcp\", "
         "\"serve\"]\n",
         "\n  3: [mcp_servers.\"tidora\"]\n  4: command = \"x\"\n  5: args = [\"mcp\", \"serve\"]"},
        {"dotted keys",
         "[mcp_servers]\ntidora.command = \"x\"\ntidora.args = [\n  \"mcp\",\n  "
         "\"serve\",\n]\n\n[other]\na = 1\n",
         "\n  2: tidora.command = \"x\"\n  3: tidora.args = [\n  4:   \"mcp\",\n  5:   "
         "\"serve\",\n  6: ]"},
        {"dotted keys at the top", "mcp_servers.tidora.command = \"x\"\n",
         "\n  1: mcp_servers.tidora.command = \"x\""},
        {"commented header", "[mcp_servers.tidora] # mine\ncommand = \"x\"\nargs = []\n",
         "\n  1: [mcp_servers.tidora] # mine\n  2: command = \"x\"\n  3: args = []"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        put(home.codex, c.text);
        // Status still counts every one of these entries as configured, even though install and
        // uninstall refuse to edit them.
        EXPECT_NE(home.tidora({"status", "--human"}).out.find("codex            configured  "),
                  std::string::npos);
        for (const char* command : {"install", "uninstall"}) {
            SCOPED_TRACE(command);
            const auto result = home.tidora({command, "--client", "codex", "--human"});
            // Both refusals exit with 1, leave the file as it was and write no backup.
            EXPECT_EQ(result.status, 1);
            EXPECT_TRUE(result.err.starts_with("error: " + home.codex.string() +
                                               " could not be updated safely: "))
                << result.err;
            EXPECT_TRUE(result.err.ends_with(
                "; not modifying it. Tidora's entry is written by hand on these lines; "
                "change or remove them yourself:" +
                c.lines + "\n"))
                << result.err;
            EXPECT_EQ(contents(home.codex), c.text);
            EXPECT_FALSE(std::filesystem::exists(backupOf(home.codex)));
        }
    }
}

// A file set to mode 0600 keeps that mode after install, and its backup gets the same mode.
TEST(MCPInstallThreads, ModesAndLinksAreKept) {
    Home home;
    put(home.codex, "token = \"secret\"\n");
    ::chmod(home.codex.c_str(), 0600);
    EXPECT_EQ(home.tidora({"install", "--client", "codex"}).status, 0);
    EXPECT_EQ(modeOf(home.codex), 0600u);
    EXPECT_EQ(modeOf(backupOf(home.codex)), 0600u);

    // The desktop path is a relative symlink into dotfiles. Install writes through the link to its
    // target and leaves the link in place and the target's 0640 mode unchanged. The backup sits
    // beside the link's name and holds the target's old "{}".
    const auto target = home.dir.path() / "dotfiles/desktop.json";
    put(target, "{}");
    ::chmod(target.c_str(), 0640);
    home.dir.link("Claude/claude_desktop_config.json", "../dotfiles/desktop.json");
    EXPECT_EQ(home.tidora({"install", "--client", "claude-desktop"}).status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(home.desktop));
    EXPECT_NE(contents(target).find("\"tidora\""), std::string::npos);
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(contents(backupOf(home.desktop)), "{}");
}

// Install runs remove first and then add, both with user scope, as the record shows. The add call
// puts the tool's path after "--".
TEST(MCPInstallThreads, ClaudeCodeRunsClaudeAndTellsItsFailures) {
    Home home;
    const auto installed = home.tidora({"install", "--client", "claude-code", "--human"});
    EXPECT_EQ(installed.status, 0);
    EXPECT_EQ(
        installed.out,
        "Added Tidora to Claude Code (user scope). Start a new Claude Code session to use it.\n");
    EXPECT_EQ(home.runs(), "mcp|remove|--scope|user|tidora|\nmcp|add|--scope|user|tidora|--|" +
                               tool + "|mcp|serve|\n");

    // Steering makes add exit with status 2. The message joins the fake's output and error text,
    // with leading spaces and trailing blank lines dropped: "  config locked\n" and "try
    // again\n\n" become "config locked\ntry again". With --json, the failure is reported under the
    // code internal_error, and the exit status is 1.
    home.steer("status-add", "2");
    home.steer("output", "  config locked\n");
    home.steer("errors", "try again\n\n");
    const auto failed = home.tidora({"install", "--client", "claude-code", "--json"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(readJson(failed.out), readJson(R"({"ok": false, "error": {"code": "internal_error",
        "message": "claude mcp add failed: config locked\ntry again"}})"));

    // A failing remove is "not configured" only when Claude Code's own file holds no entry.
    home.steer("status-remove", "1");
    // No .claude.json exists at this point, so the failing remove counts as nothing to do.
    EXPECT_EQ(home.tidora({"uninstall", "--client", "claude-code", "--human"}).out,
              "Tidora was not configured in Claude Code.\n");
    // Now the file holds an entry, so the same failing remove is an error that carries the fake's
    // text.
    put(home.claudeCode, R"({"mcpServers": {"tidora": {}}})");
    EXPECT_EQ(home.tidora({"uninstall", "--client", "claude-code", "--human"}).err,
              "error: claude mcp remove failed: config locked\ntry again\n");
    // A program that fails without a word is still named by what it did.
    std::filesystem::remove(home.claude.parent_path() / "output");
    std::filesystem::remove(home.claude.parent_path() / "errors");
    EXPECT_EQ(home.tidora({"uninstall", "--client", "claude-code", "--human"}).err,
              "error: claude mcp remove failed: it ended with status 1 and no message\n");
    // With remove exiting 0, uninstall reports success.
    home.steer("status-remove", "0");
    EXPECT_EQ(home.tidora({"uninstall", "--client", "claude-code", "--human"}).out,
              "Removed Tidora from Claude Code.\n");

    // This path under the home does not exist. The add cannot start, and the system's error text
    // follows "claude mcp add failed: ".
    const std::string missing = home.dir.str() + "/nowhere/claude";
    const auto noProgram = home.tidora({"install", "--client", "claude-code", "--human"},
                                       {{"BM_CLAUDE_BIN", missing}});
    EXPECT_EQ(noProgram.status, 1);
    EXPECT_EQ(noProgram.err, "error: claude mcp add failed: No such file or directory\n");
    // Without the program, an entry left in Claude Code's file is a failure; no entry is nothing to do.
    const auto entryLeft = home.tidora({"uninstall", "--client", "claude-code", "--human"},
                                       {{"BM_CLAUDE_BIN", missing}});
    // The .claude.json written above still holds the entry, so uninstall fails and names the
    // program it could not start.
    EXPECT_EQ(entryLeft.status, 1);
    EXPECT_EQ(entryLeft.err, "error: Could not start " + missing + ": No such file or directory\n");
    // Once .claude.json is removed there is no entry, so uninstall succeeds with no error text
    // even though the program is still missing.
    std::filesystem::remove(home.claudeCode);
    const auto nothingThere = home.tidora({"uninstall", "--client", "claude-code", "--human"},
                                          {{"BM_CLAUDE_BIN", missing}});
    EXPECT_EQ(nothingThere.status, 0);
    EXPECT_EQ(nothingThere.out, "Tidora was not configured in Claude Code.\n");
    EXPECT_EQ(nothingThere.err, "");
}

// With BM_CLAUDE_BIN erased there is no fake to run. The test goes on only when no claude sits at
// the places it checks, because PATH from env() offers only /usr/bin and /bin beyond an empty
// directory.
TEST(MCPInstallThreads, WithoutClaudeItSaysWhatToRun) {
    Home home;
    auto environment = home.env();
    environment.erase("BM_CLAUDE_BIN");
    if (std::getenv("BM_CLAUDE_BIN") != nullptr ||
        std::filesystem::exists("/usr/local/bin/claude") ||
        std::filesystem::exists("/usr/bin/claude") || std::filesystem::exists("/bin/claude")) {
        GTEST_SKIP() << "a claude program is reachable from this machine";
    }
    const auto install = testing::runTool(
        {{"mcp", "install", "--client", "claude-code", "--human"}, environment, {}, std::nullopt});
    EXPECT_EQ(install.status, 1);
    // The human-readable error gives the user the exact command to run, with the canonical tool
    // path.
    EXPECT_EQ(install.err,
              "error: Claude Code CLI not found. Run this yourself:\n  claude mcp add --scope user "
              "tidora -- " +
                  tool + " mcp serve\n");
    // The JSON form carries only the short message, without the command.
    const auto uninstall = testing::runTool(
        {{"mcp", "uninstall", "--client", "claude-code", "--json"}, environment, {}, std::nullopt});
    EXPECT_EQ(uninstall.status, 1);
    EXPECT_EQ(
        readJson(uninstall.out),
        readJson(
            R"({"ok": false, "error": {"code": "internal_error", "message": "Claude Code CLI not found."}})"));
}

// These are usage errors: a missing --client, an unknown client, and a client name with the wrong
// letter case. Each must exit with 64 and print nothing on standard output.
TEST(MCPInstallThreads, UsageErrorsEndWith64AndRunNothing) {
    Home home;
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"install"},
                                               {"install", "--client", "cursor"},
                                               {"uninstall"},
                                               {"uninstall", "--client", "Codex"}}) {
        SCOPED_TRACE(args.back());
        const auto result = home.tidora(args);
        EXPECT_EQ(result.status, 64);
        EXPECT_EQ(result.out, "");
    }
    // No call of the fake was recorded and no .codex directory was made, so usage errors touch
    // nothing.
    EXPECT_FALSE(std::filesystem::exists(home.claude.parent_path() / "runs"));
    EXPECT_FALSE(std::filesystem::exists(home.dir.path() / ".codex"));
}

// The copy's path contains a single quote, double quotes and the control character 0x01. This
// shows that each output format escapes the path in its own syntax.
TEST(MCPInstallThreads, ACopyOutsideTheBundleWarnsAndPrintsItsOwnPathEscaped) {
    const testing::OutsideCopy copy("it's a \"copy\"\x01-");
    const std::string& path = copy.program();
    Home home;
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "mcp");
        return testing::runTool({std::move(args), home.env(), {}, std::nullopt, path});
    };
    std::string escaped;
    for (const char c : path) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c == '\x01' ? std::string("\\u0001") : std::string(1, c);
    }
    // Expected shell quoting: the whole path goes inside single quotes, and each ' inside it is
    // written as '\''.
    std::string quoted;
    for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);

    // Even with --json, --print gives the raw TOML snippet, which ends with an extra blank line,
    // and prints no warning.
    const auto codex = run({"install", "--client", "codex", "--print", "--json"});
    EXPECT_EQ(codex.status, 0);
    EXPECT_EQ(codex.err, "");
    EXPECT_EQ(codex.out, "[mcp_servers.tidora]\ncommand = \"" + escaped +
                             "\"\nargs = [\"mcp\", \"serve\"]\n\n");
    EXPECT_EQ(run({"install", "--client", "claude-code", "--print"}).out,
              "claude mcp add --scope user tidora -- '" + quoted + "' mcp serve\n");
    EXPECT_EQ(run({"install", "--client", "claude-desktop", "--print"}).out,
              "{\n  \"mcpServers\": {\n    \"tidora\": { \"command\": \"" + escaped +
                  "\", \"args\": [\"mcp\", \"serve\"] }\n  }\n}\n");
    // None of the --print runs may write the TOML file.
    EXPECT_FALSE(std::filesystem::exists(home.codex));

    // A real install from outside the app bundle warns on standard error and still writes the
    // escaped path.
    const auto installed = run({"install", "--client", "codex", "--human"});
    EXPECT_EQ(installed.status, 0);
    EXPECT_EQ(installed.err,
              "warning: " + path +
                  " is not inside Tidora.app; the assistant will launch this development build.\n");
    EXPECT_EQ(contents(home.codex),
              "[mcp_servers.tidora]\ncommand = \"" + escaped + "\"\nargs = [\"mcp\", \"serve\"]\n");
    // Uninstall prints no warning. Since the table was the file's only content, it leaves the file
    // with no content at all.
    EXPECT_EQ(run({"uninstall", "--client", "codex", "--human"}).err, "");
    EXPECT_EQ(contents(home.codex), "");
}

// Empty text and text with no section come back unchanged. A comment and a blank line inside the
// section go with it. [mcp_servers.tidora2] is a different name and stays. A sub-table goes too,
// an array-of-tables header ends the section, and trailing blank lines shrink to one newline. A
// header with a trailing comment is not taken, matching the refusal shown above.
TEST(AssistantConfigurator, RemovingTheTomlSectionKeepsEveryOtherLine) {
    const struct {
        const char* text;
        const char* kept;
    } cases[] = {
        {"", ""},
        {"a = 1", "a = 1"},
        {"[mcp_servers.tidora]\ncommand = \"x\"\n# note\n\n[b]\nc = 1\n", "[b]\nc = 1\n"},
        {"[mcp_servers.tidora2]\nx = 1\n", "[mcp_servers.tidora2]\nx = 1\n"},
        {"a = 1\n[mcp_servers.tidora.env]\nK = 1\n[[list]]\nv = 2\n\n\n\n",
         "a = 1\n[[list]]\nv = 2\n"},
        {"[mcp_servers.tidora] # note\nx = 1\n", "[mcp_servers.tidora] # note\nx = 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AssistantConfigurator::removingTomlSection(c.text), c.kept);
    }
}

// With no variables set, all three paths hang off the home, the desktop one under
// Library/Application Support.
TEST(AssistantConfigurator, PathsFollowTheVariablesAsGiven) {
    const AssistantConfigurator bare{.environment = {}, .home = "/h"};
    EXPECT_EQ(bare.codexConfig(), "/h/.codex/config.toml");
    EXPECT_EQ(bare.claudeCodeConfig(), "/h/.claude.json");
    EXPECT_EQ(bare.claudeDesktopConfig(),
              "/h/Library/Application Support/Claude/claude_desktop_config.json");
    // Variables that are set are used as given, with no fallback to the home. CODEX_HOME gets
    // "/config.toml" appended. The other two name the file itself, and the relative "c.json" is
    // kept relative.
    const AssistantConfigurator given{.environment = {{"CODEX_HOME", ""},
                                                      {"BM_CLAUDE_CODE_CONFIG", "c.json"},
                                                      {"BM_CLAUDE_DESKTOP_CONFIG", ""}},
                                      .home = "/h"};
    EXPECT_EQ(given.codexConfig(), "/config.toml");
    EXPECT_EQ(given.claudeCodeConfig(), "c.json");
    EXPECT_EQ(given.claudeDesktopConfig(), "");
}

}  // namespace
}  // namespace tidora
