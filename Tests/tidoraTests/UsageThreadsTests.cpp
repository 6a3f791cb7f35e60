// `tidora usage` run as a process against a fake agent.

#include <gtest/gtest.h>

#include "Support/Records.h"
#include "ToolHelpers.h"

namespace tidora {
namespace {

using testing::FakeAgent;
using testing::lines;
using testing::runAgainst;
using testing::sent;

// Builds a folder node named after the text following the last '/' of path (the whole path when
// there is none, since npos + 1 wraps to 0), with `children` non-folder children named c0, c1, …
// each carrying a quarter of the size; for size 4,000 and 4 children, each child gets 1,000.
UsageNode folderNode(const std::string& path, std::int64_t size, std::size_t children) {
    UsageNode node{path.substr(path.rfind('/') + 1), path, size, 10, true, false, std::nullopt};
    std::vector<UsageNode> list;
    for (std::size_t i = 0; i < children; ++i) {
        list.push_back(UsageNode{"c" + std::to_string(i), path + "/c" + std::to_string(i), size / 4,
                                 1, false, false, std::nullopt});
    }
    node.children = std::move(list);
    return node;
}

// The agent's answer depends only on the path. A refusal still leaves the Measuring line on
// stdout, because that line is printed before the answer arrives. The message then goes to stderr
// behind "error: " and the exit status is 1.
TEST(UsageCommandThreads, AgentRefusalsAfterTheMeasuringLine) {
    FakeAgent agent;
    agent.on("diskUsage", [](const BMMethod& method) {
        const std::string& path = method.get<BMMethod::DiskUsage>()->path;
        if (path == "/etc") {
            return BMOutcome::failure(
                BMError(BMErrorCode::invalidRequest,
                        "Disk usage is available for your home folder and /Applications"));
        }
        return BMOutcome::failure(BMError(BMErrorCode::invalidRequest, path + " does not exist"));
    });
    auto result = runAgainst(agent, {"usage", "/etc", "--human"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Measuring /etc\u2026\n");
    EXPECT_EQ(result.err,
              "error: Disk usage is available for your home folder and /Applications\n");

    // The same agent answers again. The path recorded for this call is checked to reach the agent
    // as typed, tilde and all.
    result = runAgainst(agent, {"usage", "~/nope", "--human"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Measuring ~/nope\u2026\n");
    EXPECT_EQ(result.err, "error: ~/nope does not exist\n");
    EXPECT_EQ(sent<BMMethod::DiskUsage>(agent, 1)->path, "~/nope");

    // In JSON mode the same refusal is written as error.message inside the JSON on stdout, with no
    // "error: " prefix.
    result = runAgainst(agent, {"usage", "/etc", "--json"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(readJson(result.out).find("error")->find("message")->string(),
              "Disk usage is available for your home folder and /Applications");
}

TEST(UsageCommandThreads, HomeByDefaultAndOnlyTheTopChildren) {
    FakeAgent agent;
    const std::string home = agent.home().str();
    // The folder is 4,000 bytes with four 1,000-byte children, so the human view shows "4 KB" and
    // "1 KB". With --top 2 it lists c0 and c1 and sums the remaining 4 − 2 children as "… 2 more".
    agent.reply("diskUsage", BMResult::Usage{folderNode(home, 4'000, 4)});

    auto result = runAgainst(agent, {"usage", "--top", "2", "--human"});
    EXPECT_EQ(result.status, 0);
    // With no path argument the command asks for "~", not the expanded home path.
    EXPECT_EQ(sent<BMMethod::DiskUsage>(agent)->path, "~");
    EXPECT_EQ(
        lines(result.out),
        (std::vector<std::string>{"Measuring ~\u2026", home + "  4 KB  (10 files)", "",
                                  "        1 KB  \u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588  "
                                  "                      c0",
                                  "        1 KB  \u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588  "
                                  "                      c1",
                                  "  \u2026 2 more"}));

    // Without --human, stdout is the encoded node alone, with no Measuring line. Here --top -3
    // leaves exactly one child, c0, out of the four.
    result = runAgainst(agent, {"usage", "--top", "-3"});
    EXPECT_EQ(result.status, 0);
    const UsageNode printed = BMCoding::decoder().decode<UsageNode>(result.out);
    ASSERT_TRUE(printed.children);
    ASSERT_EQ(printed.children->size(), 1u);
    EXPECT_EQ((*printed.children)[0].name, "c0");
    EXPECT_EQ(result.out.find("Measuring"), std::string::npos);
}

}  // namespace
}  // namespace tidora
