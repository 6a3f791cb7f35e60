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
#include "tidora/MCP/MCPStdioServer.h"

namespace tidora {
namespace {

using testing::FakeAgent;
using testing::lines;
using testing::runAgainst;

// Sent after each test line. Its answer shows that the server read past that line and kept
// serving.
const std::string ping = R"({"jsonrpc":"2.0","id":"last","method":"ping"})";
const Json pong = readJson(R"({"jsonrpc":"2.0","id":"last","result":{}})");

// The answers of one run of the server, each parsed.
std::vector<Json> answers(const testing::ToolResult& result) {
    std::vector<Json> parsed;
    for (const std::string& line : lines(result.out)) parsed.push_back(readJson(line));
    return parsed;
}

// Putting compact texts into a multiset compares answers without regard to order while still
// counting repeats.
std::multiset<std::string> inAnyOrder(const std::vector<Json>& messages) {
    std::multiset<std::string> texts;
    for (const Json& message : messages) texts.insert(writeJson(message, JsonLayout::compact));
    return texts;
}

// The id is spliced in as raw JSON text, so callers pass "null", "7" or "\"a\"".
Json failure(const char* id, int code, const char* message) {
    return readJson(std::string(R"({"jsonrpc":"2.0","id":)") + id + R"(,"error":{"code":)" +
                    std::to_string(code) + R"(,"message":")" + message + R"("}})");
}

// Each case runs a new server process on its line, ending in CRLF, followed by the ping. The
// process must exit with 0 once input ends.
TEST(MCPServeThreads, AnswersInputThatIsNoProperRequestAndGoesOn) {
    FakeAgent agent;
    const Json parse = failure("null", -32700, "Parse error");
    const Json invalidNull = failure("null", -32600, "Invalid Request");
    const Json params7 = failure("7", -32602, "Invalid params");
    // Text that is not JSON, or is not valid UTF-8, gets -32700. A batch, a non-object, a bad
    // jsonrpc or a bad method gets -32600, and the id is echoed only when it is a string or a
    // number. Methods the server does not serve get -32601, and params of the wrong shape get
    // -32602. The second over-long line is a valid ping whose id alone is 8 MiB, so it is refused
    // under a null id rather than its own.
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
        // Every test line ends in "\r\n", so a carriage return before the newline must not change
        // the answer.
        const auto result = runAgainst(agent, {"mcp", "serve"}, {}, c.line + "\r\n" + ping + "\n");
        EXPECT_EQ(result.status, 0);
        std::vector<Json> expected;
        if (c.answer) expected.push_back(*c.answer);
        expected.push_back(pong);
        // The ping may overtake an answer made on a request's own thread.
        EXPECT_EQ(inAnyOrder(answers(result)), inAnyOrder(expected));
    }
    // None of these lines may reach the agent.
    EXPECT_TRUE(agent.requests().empty());
}

// Each id must come back in its exact spelling, even where converting it to a double and back
// would change it.
TEST(MCPServeThreads, AnIdComesBackAsItWasWritten) {
    FakeAgent agent;
    // Digits a double cannot hold, forms a double would write otherwise, and a number beyond its range.
    const std::vector<std::string> ids{"123456789012345678901234567890",
                                       "-98765432109876543210987",
                                       "-0",
                                       "1.50",
                                       "1E2",
                                       "1e400",
                                       "\"x\""};
    std::string input;
    std::vector<std::string> expected;
    for (const std::string& id : ids) {
        input += R"({"jsonrpc":"2.0","id":)" + id +
                 R"(,"method":"ping"})"
                 "\n";
        // Compared as exact text, so the server must write the keys in the order id, jsonrpc,
        // result.
        expected.push_back(R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})");
    }
    const auto result = runAgainst(agent, {"mcp", "serve"}, {}, input);
    EXPECT_EQ(result.status, 0);
    // Pings are answered in the order they arrive.
    EXPECT_EQ(lines(result.out), expected);
}

TEST(MCPServeThreads, ANumberOutOfRangeIsRefusedUnderItsRequestsId) {
    FakeAgent agent;
    // Builds the exact refusal text. The detail names where the number sat: an argument name, an
    // array index, or a dotted path under params.
    const auto refused = [](const char* id, const char* name) {
        const std::string detail = std::string("'") + name + "' is a number out of range";
        return std::string(R"({"error":{"code":-32602,"data":{"detail":")") + detail +
               R"("},"message":"Invalid params: )" + detail + R"("},"id":)" + id +
               R"(,"jsonrpc":"2.0"})";
    };
    // Numbers beyond double range are refused under their request's id: in an argument, in an
    // array element, and inside _meta. A method given as such a number is just an invalid request.
    const auto result = runAgainst(
        agent, {"mcp", "serve"}, {},
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"history","arguments":{"limit":1e400}}})"
        "\n"
        R"({"jsonrpc":"2.0","id":"two","method":"tools/call","params":{"name":"scan","arguments":{"categories":["logs",-1e999]}}})"
        "\n"
        R"({"jsonrpc":"2.0","id":3,"method":"prompts/get","params":{"name":"free_up_space","_meta":{"n":1e400}}})"
        "\n"
        R"({"jsonrpc":"2.0","id":4,"method":1e400})"
        "\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(lines(result.out),
              (std::vector<std::string>{
                  refused("1", "limit"),
                  refused("\"two\"", "categories[1]"),
                  refused("3", "_meta.n"),
                  R"({"error":{"code":-32600,"message":"Invalid Request"},"id":4,"jsonrpc":"2.0"})",
              }));
    // No refused request may reach the agent.
    EXPECT_TRUE(agent.requests().empty());
}

// Calls that wait for the user's approval take every place calls run in, and more wait behind them:
// what the server answers itself still comes at once, and a waiting call can be cancelled.
TEST(MCPServeThreads, CallsWaitingForApprovalNeverHoldUpTheQuickAnswers) {
    testing::Gate decided;
    FakeAgent agent;
    // With clean refused as needing confirmation and the requested approval still pending, each
    // call ends up reading the approval, where it blocks until `decided` opens.
    agent.reply("getPlan", BMResult::Plan{testing::threeItemPlan()});
    agent.fail("clean", BMError(BMErrorCode::confirmationRequired, "needs the user"));
    agent.reply("requestApproval",
                BMResult::Approval{testing::approvalRequest("ap1", ApprovalStatus::pending)});
    // The user decides only when the test says so: each read of the approval waits for it.
    agent.on("getApproval", [&decided](const BMMethod&) {
        decided.wait();
        return BMOutcome::success(
            BMResult::Approval{testing::approvalRequest("ap1", ApprovalStatus::denied)});
    });
    testing::InProcessServer server(agent);
    // Whatever happens below, the held calls end before the server and the agent do.
    const struct DecideAtEnd {
        testing::Gate& gate;
        ~DecideAtEnd() { gate.open(); }
    } decideAtEnd{decided};
    // There are more calls than running places, so the rest wait in the server. This relies on
    // maxRunningCalls being below 40, so that call 40 is one of those waiting.
    constexpr std::int64_t calls = 40;
    constexpr std::size_t running = mcp::MCPStdioServer::maxRunningCalls;
    for (std::int64_t id = 1; id <= calls; ++id) {
        server.send(testing::toolCall(
            id, "clean", readJson(R"({"planId":"p1","selected":true,"waitSeconds":300})")));
    }
    // Waits until exactly maxRunningCalls calls are blocked on the approval, which means every
    // running place is taken.
    ASSERT_TRUE(agent.waitUntil([&] { return agent.approvalWaits().size() == running; },
                                std::chrono::minutes(1)));

    // With every running place held, ping, initialize and the two list requests must still be
    // answered at once.
    EXPECT_EQ(server.ask(readJson(ping)), pong);
    const Json initialized = server.ask(testing::initializeRequest(41, "Later", "2"));
    EXPECT_EQ(initialized.find("result")->find("serverInfo")->find("name")->string(), "tidora");
    // The server lists 15 tools and 3 prompts.
    EXPECT_EQ(server.ask(readJson(R"({"jsonrpc":"2.0","id":42,"method":"tools/list"})"))
                  .find("result")
                  ->find("tools")
                  ->array()
                  .size(),
              15u);
    EXPECT_EQ(server.ask(readJson(R"({"jsonrpc":"2.0","id":43,"method":"prompts/list"})"))
                  .find("result")
                  ->find("prompts")
                  ->array()
                  .size(),
              3u);
    // The last call waits in the server; cancelled, it never starts. The ping after it shows it was read.
    server.send(readJson(
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":40}})"));
    EXPECT_EQ(server.ask(readJson(ping)), pong);

    // Opening the gate lets every started call read a denied approval, and the waiting calls run
    // after them.
    decided.open();
    std::set<std::int64_t> answered;
    // 39 answers arrive in any order: all calls except the cancelled call 40.
    for (std::int64_t n = 1; n < calls; ++n) {
        const Json answer = server.receive();
        answered.insert(answer.find("id")->integer());
        EXPECT_EQ(testing::texts(*answer.find("result")).front(),
                  "The user denied the request. Do not retry unless the user asks.");
    }
    std::set<std::int64_t> expected;
    for (std::int64_t id = 1; id < calls; ++id) expected.insert(id);
    EXPECT_EQ(answered, expected);
    server.closeInput();
    // Once input is closed, the server ends without writing another line, so call 40 is never
    // answered.
    EXPECT_EQ(server.receiveOrEnd(), std::nullopt);
    // Exactly 39 approval reads happened, which shows call 40 never started.
    EXPECT_EQ(agent.approvalWaits().size(), static_cast<std::size_t>(calls - 1));
}

TEST(MCPServeThreads, ACallBeyondTheWaitingOnesIsRefusedAtOnce) {
    // The agent holds every history call until release() opens.
    testing::HoldingAgent agent("history", BMResult::History{{}});
    testing::InProcessServer server(agent);
    constexpr std::size_t running = mcp::MCPStdioServer::maxRunningCalls;
    // These calls fill every running place and every waiting place, and the loop sends one call
    // more.
    constexpr std::size_t calls = running + mcp::MCPStdioServer::maxWaitingCalls;
    for (std::size_t id = 1; id <= calls + 1; ++id) {
        server.send(testing::toolCall(static_cast<std::int64_t>(id), "history"));
    }
    // Nothing has been answered yet: the first answer is the refusal of the one call too many.
    const Json refused = server.receive();
    EXPECT_EQ(refused.find("id")->integer(), static_cast<std::int64_t>(calls + 1));
    EXPECT_EQ(refused.find("error")->find("code")->integer(), -32000);
    EXPECT_EQ(refused.find("error")->find("message")->string(),
              "Server busy: 32 calls are running and too many wait; send this one again later");
    // After release, every accepted call reaches the agent and is answered.
    agent.release().open();
    std::set<std::int64_t> answered;
    for (std::size_t n = 0; n < calls; ++n) answered.insert(server.receive().find("id")->integer());
    EXPECT_EQ(answered.size(), calls);
    EXPECT_EQ(agent.requests().size(), calls);
}

TEST(MCPServeThreads, StandardOutputHoldsOnlyProtocolLines) {
    FakeAgent agent;
    agent.reply("getPlan", BMResult::Plan{testing::threeItemPlan()});
    // The input covers initialize, a notification, two tool calls, tools/list and a line of
    // garbage.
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
        // Each message carries exactly one of result and error.
        EXPECT_NE((message.find("result") != nullptr), (message.find("error") != nullptr)) << line;
        ids.insert(writeJson(*message.find("id"), JsonLayout::compact));
    }
    // "null" is the parse error answering the garbage line. The notification gets no line of its
    // own.
    EXPECT_EQ(ids, (std::set<std::string>{"1", "2", "3", "4", "null"}));
    // The output ends with a newline after its last message.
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
    // The process must exit with 0 within two seconds of its input closing.
    EXPECT_EQ(server.waitForExit(std::chrono::seconds(2)), 0);
}

TEST(MCPServeThreads, ACallRunningAtTheEndOfInputIsStillAnswered) {
    testing::HoldingAgent agent("history", BMResult::History{{}});
    // runAgainst blocks until the process ends, so it runs on another thread while the test
    // releases the held call.
    auto run = std::async(std::launch::async, [&] {
        return runAgainst(agent, {"mcp", "serve"}, {},
                          writeJson(testing::toolCall(1, "history"), JsonLayout::compact) + "\n");
    });
    // The release comes only after the call has reached the agent, so the call is still running
    // when input runs out. Its answer must still be written before exit.
    agent.arrived().wait();
    agent.release().open();
    const auto result = run.get();
    EXPECT_EQ(result.status, 0);
    // Exactly one line comes out: the empty history, returned as the text "[]".
    ASSERT_EQ(lines(result.out).size(), 1u);
    EXPECT_EQ(
        readJson(result.out),
        readJson(R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"[]"}]}})"));
}

TEST(MCPServeThreads, ACancelledCallIsNotAnswered) {
    testing::HoldingAgent agent("history", BMResult::History{{}});
    testing::ServeProcess server(agent);
    server.send(testing::toolCall(5, "history"));
    // The cancellation is sent only after the call has reached the agent, so it cancels a call
    // that is already running.
    agent.arrived().wait();
    server.send(readJson(
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5}})"));
    // Read after the cancellation, so answered after it was taken in.
    server.send(readJson(ping));
    EXPECT_EQ(server.receive(), pong);
    // Released after the cancellation, the call's result must not be written. The server then ends
    // with no further line and exits with 0.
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
        // Closes the test's read end of the server's standard output, so the server's writes have
        // nowhere to go.
        server.closeOutput();
        // Ends while the agent still holds the call.
        EXPECT_EQ(server.waitForExit(std::chrono::seconds(30)), 0);
    }
}

}  // namespace
}  // namespace tidora
