// The assistant server's catalog: the tool list against a file written by hand from the
// definitions, the prompt list and the prompts' messages.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "BMCoding/JsonReader.h"
#include "Support/ToolOutput.h"
#include "tidora/MCP/MCPCatalog.h"
#include "tidora/MCP/MCPStdioServer.h"

namespace tidora {
namespace {

namespace MCPCatalog = mcp::MCPCatalog;

// Fetches a prompt through MCPCatalog::prompt and checks its shape before returning the text. The
// result must be an object with only "messages", holding exactly one user message whose content is
// of type "text". Callers then compare the whole text, so any change to the wording shows up as a
// failure.
std::string promptText(const std::string& name,
                       const std::map<std::string, std::string>& arguments = {}) {
    const Json result = MCPCatalog::prompt(name, arguments);
    EXPECT_EQ(result.object().size(), 1u) << "no description of its own";
    const Json::Array& messages = result.find("messages")->array();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front().find("role")->string(), "user");
    EXPECT_EQ(messages.front().find("content")->find("type")->string(), "text");
    return messages.front().find("content")->find("text")->string();
}

TEST(MCPCatalog, ToolsMatchTheirWrittenDefinitions) {
    // The fixture directory comes from the TIDORA_FIXTURES macro. The whole file is read into one
    // string and then parsed, so the fixture must be a single JSON object with a "tools" array.
    std::ifstream file(TIDORA_FIXTURES "/mcp-tools-list.json");
    std::stringstream text;
    text << file.rdbuf();
    const Json expected = readJson(text.str());
    const Json::Array& tools = MCPCatalog::tools();
    const Json::Array& written = expected.find("tools")->array();
    // Tools are compared position by position, so the catalog must list them in the same order as
    // the written file. The ASSERT stops the test before the loop could index past the shorter
    // array.
    ASSERT_EQ(tools.size(), written.size());
    for (std::size_t i = 0; i < tools.size(); ++i) {
        // Each mismatch is labelled with the tool name taken from the written file, so a failure
        // names the tool that drifted.
        SCOPED_TRACE(written[i].find("name")->string());
        EXPECT_EQ(tools[i], written[i]);
    }
}

TEST(MCPCatalog, PromptsAreListedWithTheirArguments) {
    const Json::Array& prompts = MCPCatalog::prompts();
    // The prompts come in a fixed order. weekly_cleanup has no "arguments" key at all, rather than
    // an empty list. free_up_space's target_gb is optional and uninstall_app's app is required.
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_EQ(
        prompts[0],
        readJson(
            R"({"name":"free_up_space","title":"Free up space",)"
            R"("description":"Find and clean space on this Mac, safely.",)"
            R"("arguments":[{"name":"target_gb","description":"How many GB to free (optional).","required":false}]})"));
    EXPECT_EQ(prompts[1], readJson(R"({"name":"weekly_cleanup","title":"Weekly clean-up",)"
                                   R"("description":"Routine clean of caches and logs."})"));
    EXPECT_EQ(
        prompts[2],
        readJson(R"({"name":"uninstall_app","title":"Uninstall an app completely",)"
                 R"("description":"Remove an app and the data it leaves behind.",)"
                 R"("arguments":[{"name":"app","description":"App name.","required":true}]})"));
}

TEST(MCPCatalog, FreeUpSpaceReadsTheTargetAsANumber) {
    // The fixed rest of the prompt after the amount phrase. Only the amount changes from case to
    // case.
    const std::string tail =
        " on my Mac. Call get_status first. Then scan, and show me a short table of the categories "
        "and the largest "
        "pre-selected items with their reasons. Ask me before cleaning. Clean with selected=true. "
        "If items need "
        "approval, tell me to approve them in Tidora. Finish with how much was freed and how to "
        "undo.";
    // Each case maps a target_gb text to the phrase it produces. A plain number is read as a GB
    // amount: "20" becomes "at least 20.0 GB", "1e20" becomes "at least 1e+20 GB", and "-3" is
    // still accepted. A leading space, a unit suffix, an empty string, "inf" or a missing argument
    // all fall back to "as much space as is safe".
    const struct {
        std::optional<std::string> target;
        std::string amount;
    } cases[] = {
        {"20", "at least 20.0 GB"},           {"2.5", "at least 2.5 GB"},
        {"0.1", "at least 0.1 GB"},           {"100000", "at least 100000.0 GB"},
        {"0.0001", "at least 0.0001 GB"},     {"1e20", "at least 1e+20 GB"},
        {"-3", "at least -3.0 GB"},           {" 20", "as much space as is safe"},
        {"20GB", "as much space as is safe"}, {"", "as much space as is safe"},
        {"inf", "as much space as is safe"},  {std::nullopt, "as much space as is safe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.value_or("(none)"));
        std::map<std::string, std::string> arguments;
        // The key is only set when the case has a value, so the nullopt case tests a missing
        // argument and stays distinct from the empty-string case.
        if (c.target) arguments["target_gb"] = *c.target;
        EXPECT_EQ(promptText("free_up_space", arguments), "Use Tidora to free " + c.amount + tail);
    }
}

TEST(MCPCatalog, WeeklyAndUninstallPrompts) {
    const std::string weekly =
        "Run my weekly clean-up with Tidora: scan app_caches, logs, trash and developer; clean "
        "only the pre-selected "
        "items (selected=true) after showing me the total; report what was freed.";
    EXPECT_EQ(promptText("weekly_cleanup"), weekly);
    // An argument the prompt does not take is ignored and leaves the text unchanged.
    EXPECT_EQ(promptText("weekly_cleanup", {{"app", "x"}}), weekly);

    const auto uninstall = [](const std::string& app) {
        return "Uninstall " + app +
               " with Tidora. First call uninstall_app with dryRun=true and show me what would be "
               "removed. If I agree, "
               "call it again without dryRun \u2014 I will approve it in Tidora.";
    };
    // With no app argument, the text says "the app".
    EXPECT_EQ(promptText("uninstall_app"), uninstall("the app"));
    // Control characters are stripped from the app name before it is put into the text, so
    // "Sla\nck" reads "Slack".
    EXPECT_EQ(promptText("uninstall_app", {{"app", "Sla\nck"}}), uninstall("Slack"));
    // The app name is cut to 80 characters followed by an ellipsis: 81 'a's become 80 'a's and
    // "…".
    EXPECT_EQ(promptText("uninstall_app", {{"app", std::string(81, 'a')}}),
              uninstall(std::string(80, 'a') + "\u2026"));
}

TEST(MCPCatalog, UnknownPromptsAreInvalidParams) {
    // Names must match exactly. A prefix, a different capital letter or an empty name each count
    // as unknown.
    for (const char* name : {"free_up", "Weekly_cleanup", "nope", ""}) {
        SCOPED_TRACE(name);
        try {
            MCPCatalog::prompt(name, {});
            // Reaching this line means prompt() returned instead of throwing.
            ADD_FAILURE() << "no error";
        } catch (const mcp::RpcError& error) {
            // The error carries JSON-RPC code -32602. Its message is prefixed with "Invalid
            // params: ", while data.detail keeps the bare reason.
            EXPECT_EQ(
                error.toJson(),
                Json(Json::Object{
                    {"code", Json(std::int64_t{-32602})},
                    {"message", Json("Invalid params: Unknown prompt " + std::string(name))},
                    {"data",
                     Json(Json::Object{{"detail", Json("Unknown prompt " + std::string(name))}})},
                }));
        }
    }
}

}  // namespace
}  // namespace tidora
