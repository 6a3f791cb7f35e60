// A reply that stops part-way because the agent died is the agent's failure, not a reply that
// could not be read.

#include "BMXPC/AgentClient.h"

#include <gtest/gtest.h>

#include "Harness.h"

namespace tidora {
namespace {

using testing::Harness;

// A reply cut short, mid-value, before the last brace or inside a string, must report
// agentUnavailable. Complete but wrong JSON, including one with an extra closing brace, is
// invalidResponse. So the client must tell an unfinished document from a malformed one.
TEST(AgentClientReplyThreads, AReplyCutOffByTheAgentsEndIsAnUnavailableAgent) {
    const std::string whole = BMCoding::encoder(false).encode(
        BMResponse(UUID::random(), BMOutcome::success(BMResult::Pong{AgentInfo{}})));
    const struct {
        const char* name;
        std::string reply;
        BMErrorCode code;
    } cases[] = {
        {"cut in a value", whole.substr(0, whole.size() / 2), BMErrorCode::agentUnavailable},
        {"cut before the last brace", whole.substr(0, whole.size() - 1),
         BMErrorCode::agentUnavailable},
        {"cut in a string", R"({"id":"E621E1F8-C36)", BMErrorCode::agentUnavailable},
        {"whole but wrong", R"({"id":1})", BMErrorCode::invalidResponse},
        {"closed more than opened", R"({"id":1}})", BMErrorCode::invalidResponse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness per case returns the prepared bytes whatever the request is.
        Harness harness([&](const std::string&, const PeerIdentity&) { return c.reply; });
        try {
            harness.client().call(BMMethod::Ping{});
            ADD_FAILURE() << "answered";
        } catch (const BMError& e) {
            EXPECT_EQ(e.code, c.code) << e.message;
        }
    }
}

}  // namespace
}  // namespace tidora
