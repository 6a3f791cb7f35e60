// `tidora apps` run as a process against a fake agent.

#include <gtest/gtest.h>

#include "Support/Records.h"
#include "ToolHelpers.h"

namespace tidora {
namespace {

using testing::FakeAgent;
using testing::lines;
using testing::runAgainst;

// Builds an app whose bundle ID and path come from its name; lastUsed is set only when daysAgo is
// given, so std::nullopt leaves both size and last use unknown.
InstalledApp installed(std::string name, std::optional<std::int64_t> size,
                       std::optional<double> daysAgo, bool running) {
    InstalledApp app;
    app.bundleID = "com.example." + name;
    app.name = std::move(name);
    app.path = "/Applications/" + app.name + ".app";
    app.sizeBytes = size;
    // 86'400 seconds per day, e.g. 31 days puts lastUsed 2,678,400 seconds before now.
    if (daysAgo) app.lastUsed = Date::now().addingSeconds(-*daysAgo * 86'400);
    app.isRunning = running;
    app.canUninstall = true;
    return app;
}

// Decodes the JSON array the tool printed and joins the names with single spaces, e.g. "Month
// Week".
std::string names(const std::string& document) {
    std::string text;
    for (const auto& app : BMCoding::decoder().decode<std::vector<InstalledApp>>(document)) {
        text += (text.empty() ? "" : " ") + app.name;
    }
    return text;
}

TEST(AppsCommandThreads, SortsFiltersAndAsksForSizes) {
    FakeAgent agent;
    agent.reply("listApps", BMResult::Apps{{installed("Month", 1'000, 31, false),
                                            installed("Week", 9'000, 7, false),
                                            installed("Unknown", std::nullopt, std::nullopt, false),
                                            installed("Open", 9'000, 400, true)}});
    const struct {
        std::vector<std::string> args;
        const char* names;
    } cases[] = {
        {{"apps"}, "Month Week Unknown Open"},
        {{"apps", "--sort", "size"}, "Week Open Month Unknown"},
        {{"apps", "--sort", "last-used"}, "Unknown Open Month Week"},
        {{"apps", "--unused-days", "30"}, "Month Unknown"},
        {{"apps", "--unused-days", "30", "--sort", "last-used"}, "Unknown Month"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const auto result = runAgainst(agent, c.args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(names(result.out), c.names);
    }
    // The first run asked with the default options; --no-sizes and --apple flip both flags.
    EXPECT_EQ(agent.requests().front().method.get<BMMethod::ListApps>()->options,
              (AppListOptions{true, false}));

    auto result = runAgainst(agent, {"apps", "--no-sizes", "--apple", "--human"});
    EXPECT_EQ(agent.requests().back().method.get<BMMethod::ListApps>()->options,
              (AppListOptions{false, true}));
    const auto printed = lines(result.out);
    // Header, four apps, a blank line and the count line.
    ASSERT_EQ(printed.size(), 7u) << result.out;
    EXPECT_EQ(printed[0],
              "  NAME                           VERSION            SIZE  LAST USED      NOTES");
    EXPECT_EQ(printed[1].rfind("  Month ", 0), 0u) << "the agent's order";
    EXPECT_EQ(printed[3],
              "  Unknown                        -                     -  unknown        ");
    // The running app shows "now" as its last use and "running" in the notes.
    EXPECT_EQ(printed[4].substr(printed[4].size() - 24), "  now            running");
    EXPECT_EQ(printed[5], "");
    EXPECT_EQ(printed[6], "4 apps");

    result = runAgainst(agent, {"apps", "--unused-days", "30", "--human"});
    // The total counts only known sizes: Month's 1'000 bytes show as "1 KB" and Unknown adds
    // nothing.
    EXPECT_EQ(lines(result.out).back(), "2 apps \u00b7 1 KB");

    // A value the option does not accept exits 64.
    for (const char* bad : {"--sort=Size", "--unused-days=soon"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(runAgainst(agent, {"apps", bad}).status, 64);
    }

    // An empty list still prints the header, then a blank line and "0 apps · Zero KB"; the JSON
    // form is an empty array.
    agent.reply("listApps", BMResult::Apps{{}});
    result = runAgainst(agent, {"apps", "--human"});
    EXPECT_EQ(lines(result.out),
              (std::vector<std::string>{
                  "  NAME                           VERSION            SIZE  LAST USED      NOTES",
                  "", "0 apps \u00b7 Zero KB"}));
    result = runAgainst(agent, {"apps"});
    EXPECT_TRUE(readJson(result.out).array().empty());
}

}  // namespace
}  // namespace tidora
