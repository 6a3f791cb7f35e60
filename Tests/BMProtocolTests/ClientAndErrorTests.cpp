/*
 * Tests ClientInfo and BMError directly through the BMCoding encoder and decoder. It covers the
 * golden text, decoding that ignores extra members and key order, the CodingError kind raised for
 * bad input, and the raw values of ClientKind and every BMErrorCode.
 */
#include "BMProtocol/BMError.h"
#include "BMProtocol/ClientInfo.h"

#include <gtest/gtest.h>

#include "BMCoding/BMCoding.h"

namespace tidora {
namespace {

// Runs decode on the text and returns the kind of the CodingError it throws. If decode returns
// normally, the test is marked failed and shows the text that got through; other exception types
// are not caught here.
CodingError::Kind failureKind(const std::string& text, auto decode) {
    try {
        decode(text);
    } catch (const CodingError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "decoded: " << text;
    return CodingError::Kind::corruptData;
}

TEST(ClientInfo, HasItsGoldenFormAndReadsStrictly) {
    const ClientInfo cli{ClientKind::cli, "tidora", "0.1.0"};
    EXPECT_EQ(BMCoding::encoder(false).encode(cli),
              R"({"kind":"cli","name":"tidora","version":"0.1.0"})");
    // Members may arrive in any order, and the unknown member "x" is ignored.
    EXPECT_EQ(BMCoding::decoder().decode<ClientInfo>(
                  R"({"version":"0.1.0","name":"tidora","kind":"cli","x":1})"),
              cli);

    const auto decode = [](const std::string& text) {
        BMCoding::decoder().decode<ClientInfo>(text);
    };
    using K = CodingError::Kind;
    // An unknown or wrongly cased kind is corruptData, while a missing version is missingKey.
    EXPECT_EQ(failureKind(R"({"kind":"CLI","name":"t","version":"v"})", decode), K::corruptData);
    EXPECT_EQ(failureKind(R"({"kind":"robot","name":"t","version":"v"})", decode), K::corruptData);
    EXPECT_EQ(failureKind(R"({"kind":"cli","name":"t"})", decode), K::missingKey);

    const char* kinds[] = {"app", "cli", "mcp", "schedule", "drive"};
    ASSERT_EQ(ClientKind::allCases().size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(ClientKind::allCases()[i].raw(), kinds[i]);
}

// BMError encodes as its code plus its message, and both what() and errorDescription() return the
// message exactly as it was passed in.
TEST(BMError, HasItsGoldenFormAndShowsItsMessageUnchanged) {
    const BMError error(BMErrorCode::planNotFound, "No plan with id abc.");
    EXPECT_EQ(BMCoding::encoder(false).encode(error),
              R"({"code":"plan_not_found","message":"No plan with id abc."})");
    EXPECT_EQ(BMCoding::decoder().decode<BMError>(
                  R"({"message":"No plan with id abc.","code":"plan_not_found"})"),
              error);
    EXPECT_STREQ(error.what(), "No plan with id abc.");
    EXPECT_EQ(error.errorDescription(), "No plan with id abc.");

    const auto decode = [](const std::string& text) { BMCoding::decoder().decode<BMError>(text); };
    EXPECT_EQ(failureKind(R"({"code":"no_such_code","message":"m"})", decode),
              CodingError::Kind::corruptData);
    EXPECT_EQ(failureKind(R"({"code":"timeout"})", decode), CodingError::Kind::missingKey);

    // Catching it as std::exception shows that generic handlers receive BMError and still get its
    // message.
    try {
        throw BMError(BMErrorCode::timeout, "The agent did not answer.");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "The agent did not answer.");
    }
}

// The codes list is in allCases order. Each code encodes as a bare JSON string of its snake_case
// raw value and decodes back, and the checks at index 7 and 24 tie positions to named cases.
TEST(BMErrorCode, EveryCodeBothWays) {
    const char* codes[] = {
        "invalid_request",
        "invalid_response",
        "unsupported_protocol_version",
        "agent_unavailable",
        "timeout",
        "permission_denied",
        "internal_error",
        "plan_not_found",
        "plan_expired",
        "item_not_in_plan",
        "confirmation_required",
        "operation_not_found",
        "nothing_to_restore",
        "storage_unavailable",
        "app_not_found",
        "ambiguous_app",
        "cannot_uninstall",
        "preference_not_found",
        "not_permitted",
        "approval_not_found",
        "cloud_signed_out",
        "cloud_unavailable",
        "cloud_invalid_code",
        "cloud_quota_exceeded",
        "cloud_item_not_found",
    };
    const auto all = BMErrorCode::allCases();
    ASSERT_EQ(all.size(), 25u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(codes[i]);
        const std::string json = "\"" + std::string(codes[i]) + "\"";
        EXPECT_EQ(BMCoding::encoder(false).encode(all[i]), json);
        EXPECT_EQ(BMCoding::decoder().decode<BMErrorCode>(json), all[i]);
    }
    EXPECT_EQ(all[7], BMErrorCode::planNotFound);
    EXPECT_EQ(all[24], BMErrorCode::cloudItemNotFound);
}

}  // namespace
}  // namespace tidora
