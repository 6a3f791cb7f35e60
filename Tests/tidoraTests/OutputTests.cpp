// The tool's output sink in-process: exit statuses, the error envelope, the fallback document and
// where error text goes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CapturedOutput.h"
#include "tidora/Output.h"

namespace tidora {
namespace {

using cli::Output;
using testing::CapturedOutput;

// agentUnavailable and timeout give 3; confirmationRequired, notPermitted and cloudSignedOut give
// 4; any other code gives 1.
TEST(Output, ExitStatusOfEveryErrorCode) {
    for (const BMErrorCode code : BMErrorCode::allCases()) {
        SCOPED_TRACE(code.raw());
        int expected = 1;
        if (code == BMErrorCode::agentUnavailable || code == BMErrorCode::timeout) expected = 3;
        if (code == BMErrorCode::confirmationRequired || code == BMErrorCode::notPermitted ||
            code == BMErrorCode::cloudSignedOut) {
            expected = 4;
        }
        EXPECT_EQ(Output::exitStatus(code), expected);
    }
}

// JSON mode puts the pretty-printed envelope with sorted keys on standard output and nothing on
// standard error; text mode writes only "error: <message>" to standard error.
TEST(Output, FailureWritesTheEnvelopeInJsonAndTheMessageOnStandardErrorInText) {
    CapturedOutput json;
    EXPECT_EQ(json.fail(BMError(BMErrorCode::planExpired, "Plan p1 expired"), true), 1);
    EXPECT_EQ(json.out,
              "{\n  \"error\" : {\n    \"code\" : \"plan_expired\",\n    \"message\" : \"Plan p1 "
              "expired\"\n  },\n"
              "  \"ok\" : false\n}\n");
    EXPECT_EQ(json.err, "");

    CapturedOutput text;
    EXPECT_EQ(
        text.fail(BMError(BMErrorCode::timeout, "The agent did not answer within 30s"), false), 3);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, "error: The agent did not answer within 30s\n");
    EXPECT_FALSE(text.encodingFailed());
}

TEST(Output, UnencodableValueWritesTheFixedDocument) {
    // The fixed document's length is pinned at 79 bytes.
    EXPECT_EQ(Output::encodingFailedDocument.size(), 79u);
    CapturedOutput output;
    output.json(std::vector<std::string>{"ok"});
    EXPECT_FALSE(output.encodingFailed());
    // The 0xff byte is not valid UTF-8: the output written before stays, the fixed document
    // follows on its own line, and the flag turns true.
    output.json(std::vector<std::string>{"ok", "bad \xff byte"});
    EXPECT_EQ(output.out, "[\n  \"ok\"\n]\n" + std::string(Output::encodingFailedDocument) + "\n");
    EXPECT_TRUE(output.encodingFailed());
}

}  // namespace
}  // namespace tidora
