// The real `tidora mcp serve` fed lines against a fake agent: what it answers to input that is no
// proper request, that nothing but protocol reaches its standard output, and how it ends.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>

#include "McpHarness.h"
#include "Support/Records.h"
#include "Support/ToolOutput.h"
#include "ToolHelpers.h"

namespace tidora {
namespace {

using testing::FakeAgent;
using testing::lines;
using testing::runAgainst;

const std::string ping = R"({"jsonrpc":"2.0","id":"last","method":"ping"})";
const Json pong = readJson(R"({"jsonrpc":"2.0","id":"last","result":{}})");

// The answers of one run of the server, each parsed.
std::vector<Json> answers(const testing::ToolResult& result) {
    std::vector<Json> parsed;
    for (const std::string& line : lines(result.out)) parsed.push_back(readJson(line));
    return parsed;
}

std::multiset<std::string> inAnyOrder(const std::vector<Json>& messages) {
    std::multiset<std::string> texts;
    for (const Json& message : messages) texts.insert(writeJson(message, JsonLayout::compact));
    return texts;
}

Json failure(const char* id, int code, const char* message) {
    return readJson(std::string(R"({"jsonrpc":"2.0","id":)") + id + R"(,"error":{"code":)" +
                    std::to_string(code) + R"(,"message":")" + message + R"("}})");
}

TEST(MCPServeThreads, AnswersInputThatIsNoProperRequestAndGoesOn) {
    FakeAgent agent;
    const Json parse = failure("null", -32700, "Parse error");
    const Json invalidNull = failure("null", -32600, "Invalid Request");
    const Json params7 = failure("7", -32602, "Invalid params");
    const struct {
        std::string line;
        std::optional<Json> answer;
    } cases[] = {
        {"not json", parse},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"", parse},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"p\xffng\"}", parse},
        {"[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}]", invalidNull},
        {"5", invalidNull},
        {R"({"id":1,"method":"ping"})", failure("1", -32600, "Invalid Request")},
        {R"({"jsonrpc":"1.0","id":"a","method":"ping"})",
         failure("\"a\"", -32600, "Invalid Request")},
        {R"({"jsonrpc":"2.0","id":2,"method":5})", failure("2", -32600, "Invalid Request")},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", invalidNull},
        {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", invalidNull},
        {R"({"jsonrpc":"2.0","id":{},"method":"ping"})", invalidNull},
        {R"({"jsonrpc":"2.0","id":[1],"method":"ping"})", invalidNull},
        {R"({"jsonrpc":"2.0","id":3})", failure("3", -32600, "Invalid Request")},
        {R"({"jsonrpc":"2.0","id":4,"method":"resources/list"})",
         failure("4", -32601, "Method not found")},
        {R"({"jsonrpc":"2.0","id":5,"method":"completion/complete","params":{}})",
         failure("5", -32601, "Method not found")},
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/list","params":[]})", params7},
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"arguments":{}}})", params7},
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"scan","arguments":[]}})",
         params7},
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"scan","arguments":null}})",
         params7},
        {R"({"jsonrpc":"2.0","id":7,"method":"prompts/get","params":{"name":5}})", params7},
        {R"({"jsonrpc":"2.0","id":7,"method":"prompts/get","params":{"name":"uninstall_app","arguments":{"app":5}}})",
         params7},
        {R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{"clientInfo":{"name":"x"}}})",
         params7},
        {R"({"jsonrpc":"2.0","id":7,"method":"prompts/get","params":{"name":"free_up"}})",
         readJson(
             R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"Invalid params: Unknown prompt free_up",)"
             R"("data":{"detail":"Unknown prompt free_up"}}})")},
        // Notifications and the client's own answers get no reply.
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
        {R"({"jsonrpc":"2.0","method":"notifications/unknown","params":[]})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":9,"result":{}})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":null,"error":{"code":-1,"message":"x"}})", std::nullopt},
        {"", std::nullopt},
        {" \t\r", std::nullopt},
        // A line over 8 MiB is skipped without being kept.
        {std::string((std::size_t{8} << 20) + 1, 'x'), invalidNull},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"ping\",\"id\":\"" +
             std::string((std::size_t{8} << 20), 'y') + "\"}",
         invalidNull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 120));
        const auto result = runAgainst(agent, {"mcp", "serve"}, {}, c.line + "\r\n" + ping + "\n");
        EXPECT_EQ(result.status, 0);
        std::vector<Json> expected;
        if (c.answer) expected.push_back(*c.answer);
        expected.push_back(pong);
        // The ping may overtake an answer made on a request's own thread.
        EXPECT_EQ(inAnyOrder(answers(result)), inAnyOrder(expected));
    }
    EXPECT_TRUE(agent.requests().empty());
}

TEST(MCPServeThreads, StandardOutputHoldsOnlyProtocolLines) {
    FakeAgent agent;
    agent.reply("getPlan", BMResult::Plan{testing::threeItemPlan()});
    const std::string input =
        writeJson(testing::initializeRequest(1, "Test", "1"), JsonLayout::compact) + "\n" +
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
        "\n" +
        writeJson(testing::toolCall(2, "get_plan_items", readJson(R"({"planId":"p1"})")),
                  JsonLayout::compact) +
        "\n" + writeJson(testing::toolCall(3, "get_status"), JsonLayout::compact) + "\n" +
        R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})"
        "\n" +
        "garbage\n";
    const auto result = runAgainst(agent, {"mcp", "serve"}, {}, input);
    EXPECT_EQ(result.status, 0);
    std::set<std::string> ids;
    for (const std::string& line : lines(result.out)) {
        const Json message = readJson(line);
        EXPECT_EQ(message.find("jsonrpc")->string(), "2.0");
        EXPECT_NE((message.find("result") != nullptr), (message.find("error") != nullptr)) << line;
        ids.insert(writeJson(*message.find("id"), JsonLayout::compact));
    }
    EXPECT_EQ(ids, (std::set<std::string>{"1", "2", "3", "4", "null"}));
    EXPECT_EQ(result.out.back(), '\n');
    // The caller is the assistant that introduced itself.
    for (const auto& request : agent.requests())
        EXPECT_EQ(request.client, (ClientInfo{ClientKind::mcp, "Test", "1"}));
}

TEST(MCPServeThreads, TheEndOfInputEndsTheServerAtOnce) {
    FakeAgent agent;
    testing::ServeProcess server(agent);
    server.send(readJson(ping));
    EXPECT_EQ(server.receive(), pong);
    server.closeInput();
    EXPECT_EQ(server.waitForExit(std::chrono::seconds(2)), 0);
}

TEST(MCPServeThreads, ACallRunningAtTheEndOfInputIsStillAnswered) {
    testing::HoldingAgent agent("history", BMResult::History{{}});
    auto run = std::async(std::launch::async, [&] {
        return runAgainst(agent, {"mcp", "serve"}, {},
                          writeJson(testing::toolCall(1, "history"), JsonLayout::compact) + "\n");
    });
    agent.arrived().wait();
    agent.release().open();
    const auto result = run.get();
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(lines(result.out).size(), 1u);
    EXPECT_EQ(
        readJson(result.out),
        readJson(R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"[]"}]}})"));
}

TEST(MCPServeThreads, ACancelledCallIsNotAnswered) {
    testing::HoldingAgent agent("history", BMResult::History{{}});
    testing::ServeProcess server(agent);
    server.send(testing::toolCall(5, "history"));
    agent.arrived().wait();
    server.send(readJson(
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5}})"));
    // Read after the cancellation, so answered after it was taken in.
    server.send(readJson(ping));
    EXPECT_EQ(server.receive(), pong);
    agent.release().open();
    server.closeInput();
    EXPECT_EQ(server.receiveOrEnd(), std::nullopt);
    EXPECT_EQ(server.waitForExit(std::chrono::seconds(30)), 0);
}

TEST(MCPServeThreads, AServerWhoseOutputIsGoneEndsWithoutWaitingForTheAgent) {
    // Gone while the server waits for more input, and while it waits for its last call.
    for (const bool inputEnded : {false, true}) {
        SCOPED_TRACE(inputEnded ? "after the end of input" : "input still open");
        testing::HoldingAgent agent("history", BMResult::History{{}});
        testing::ServeProcess server(agent);
        server.send(testing::toolCall(1, "history"));
        agent.arrived().wait();
        if (inputEnded) server.closeInput();
        server.closeOutput();
        // Ends while the agent still holds the call.
        EXPECT_EQ(server.waitForExit(std::chrono::seconds(30)), 0);
    }
}

}  // namespace
}  // namespace tidora
