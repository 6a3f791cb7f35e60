/*
 * Tests the coding of the protocol envelope. A BMResult is encoded as an object with one key, the
 * case name, whose value holds the case's payload under "_0". A BMRequest writes client, id,
 * method and protocolVersion with its keys sorted. A BMResponse carries an outcome that is either
 * success or failure, encoded the same one-key way. everyCase builds every BMResult case from its
 * default payload, so a single check covers them all.
 */
#include "BMProtocol/BMMethod.h"
#include "BMProtocol/BMResult.h"
#include "BMProtocol/Envelope.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "BMCoding/BMCoding.h"
#include "BMProtocolTests/CatalogueCases.h"

namespace tidora {
namespace {

using cataloguetest::compact;
using cataloguetest::decodeFailure;
using cataloguetest::everyCase;

TEST(BMResult, AssignmentsReplaceTheCaseAndKeepTheSource) {
    // The Rules payload holds two default CleaningRules, enough to show a size that survives the
    // copy.
    const BMResult rules = BMResult::Rules{.value = std::vector<CleaningRule>(2)};
    BMResult target = BMResult::Usage{};
    // Copy assignment switches the target from Usage to Rules and leaves rules holding its own two
    // items.
    target = rules;
    ASSERT_NE(target.get<BMResult::Rules>(), nullptr);
    EXPECT_EQ(target.get<BMResult::Rules>()->size(), 2u);
    EXPECT_EQ(rules.get<BMResult::Rules>()->size(), 2u);

    // After a move from another case, get for the old case returns nullptr, because get answers
    // only for the current case.
    target = BMResult(BMResult::History{.value = std::vector<OperationSummary>(3)});
    ASSERT_NE(target.get<BMResult::History>(), nullptr);
    EXPECT_EQ(target.get<BMResult::History>()->size(), 3u);
    EXPECT_EQ(target.get<BMResult::Rules>(), nullptr);
}

TEST(BMResult, EveryCaseCarriesItsValueUnderZeroAndRoundTrips) {
    std::set<std::string> names;
    // Each case must encode as a one-key object named by caseName, whose inner object has exactly
    // the key "_0". Decoding must give the same case back, and re-encoding must give the same
    // text.
    const auto check = [&](const BMResult& result) {
        const std::string text = compact(result);
        SCOPED_TRACE(text);
        const Json json = readJson(text);
        ASSERT_EQ(json.object().size(), 1u);
        EXPECT_EQ(json.object().begin()->first, result.caseName());
        const Json& inner = json.object().begin()->second;
        ASSERT_TRUE(inner.isObject());
        EXPECT_EQ(inner.object().size(), 1u);
        EXPECT_NE(inner.find("_0"), nullptr);
        const BMResult back = BMCoding::decoder().decode<BMResult>(text);
        EXPECT_EQ(back.caseName(), result.caseName());
        EXPECT_EQ(compact(back), text);
        names.insert(std::string(result.caseName()));
    };
    for (const BMResult& result : everyCase<BMResult>()) check(result);
    // The set drops duplicates, so 26 names means every case has its own name.
    EXPECT_EQ(names.size(), 26u);
}

TEST(BMResult, ReadsTheCaseAndIgnoresKeysBesideIt) {
    const BMResult empty = BMResult::Rules{};
    EXPECT_EQ(compact(empty), R"({"rules":{"_0":[]}})");
    // Keys that are not case names are ignored, both inside the case object and beside it. Two
    // case names at once fail, as the cases below show.
    const auto rules =
        BMCoding::decoder().decode<BMResult>(R"({"rules":{"_0":[],"extra":1},"note":"x"})");
    ASSERT_NE(rules.get<BMResult::Rules>(), nullptr);
    EXPECT_TRUE(rules.get<BMResult::Rules>()->empty());
    EXPECT_EQ(rules.get<BMResult::Plan>(), nullptr);
}

TEST(BMResult, RefusesMissingOrMisshapenValues) {
    using K = CodingError::Kind;
    const std::string pong = compact(BMResult(BMResult::Pong{}));
    // The prefix {"pong":{"_0": is 14 characters long. Starting there and taking size − 16
    // characters also drops the closing "}}", which leaves the Pong payload's own JSON.
    const std::string agent =
        pong.substr(std::string(R"({"pong":{"_0":)").size(), pong.size() - 16);
    const struct {
        std::string json;
        K kind;
        const char* path;
    } cases[] = {
        {"{}", K::typeMismatch, ""},
        {R"({"pong":{"_0":)" + agent + R"(},"doctor":{"_0":{}}})", K::typeMismatch, ""},
        {R"({"Pong":{"_0":)" + agent + "}}", K::typeMismatch, ""},
        {R"({"pong":{}})", K::missingKey, "pong._0"},
        {R"({"pong":{"_0":null}})", K::missingValue, "pong._0"},
        {R"({"history":{"_0":{}}})", K::typeMismatch, "history._0"},
        {R"({"operation":{"_0":[]}})", K::typeMismatch, "operation._0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const CodingError e = decodeFailure<BMResult>(c.json);
        EXPECT_EQ(e.kind(), c.kind) << e.what();
        EXPECT_EQ(e.codingPath(), c.path);
    }
}

TEST(BMRequest, IsWrittenInKeyOrderWithAFreshUpperCaseId) {
    const ClientInfo cli{ClientKind::cli, "tidora", "0.1.0"};
    // Two requests with the same method and client still get different ids.
    const BMRequest first(BMMethod::Ping{}, cli);
    const BMRequest second(BMMethod::Ping{}, cli);
    EXPECT_NE(first.id, second.id);
    const std::string text = compact(first);
    // Ping has no payload, so it encodes as an empty object with no _0. The protocol version
    // defaults to 2.
    EXPECT_EQ(text, R"({"client":{"kind":"cli","name":"tidora","version":"0.1.0"},"id":")" +
                        first.id.uuidString() + R"(","method":{"ping":{}},"protocolVersion":2})");
    const std::string id = first.id.uuidString();
    // 36 characters are 32 hex digits plus 4 hyphens, and only upper-case digits may appear.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF-"), std::string::npos);

    const BMRequest back = BMCoding::decoder().decode<BMRequest>(text);
    EXPECT_EQ(back.id, first.id);
    EXPECT_EQ(back.protocolVersion, 2);
    EXPECT_EQ(back.client, cli);
    EXPECT_EQ(back.method, first.method);

    const UUID fixed = *UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // A third constructor argument supplies the id instead of a fresh one.
    EXPECT_EQ(BMRequest(BMMethod::Doctor{}, cli, fixed).id, fixed);
}

TEST(BMRequest, RequiresEveryField) {
    using K = CodingError::Kind;
    const std::string client = R"("client":{"kind":"cli","name":"tidora","version":"0.1.0"})";
    const std::string id = R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F")";
    const struct {
        std::string json;
        std::optional<K> failure;
    } cases[] = {
        {"{" + client + "," + id + R"(,"method":{"ping":{}}})", K::missingKey},
        {"{" + client + "," + id + R"(,"method":{"ping":{}},"protocolVersion":"2"})",
         K::typeMismatch},
        {"{" + client + R"(,"id":"E621E1F8","method":{"ping":{}},"protocolVersion":2})",
         K::corruptData},
        {"{" + client + R"(,"method":{"ping":{}},"protocolVersion":2})", K::missingKey},
        {"{" + client + "," + id + R"(,"method":{"ping":{}},"protocolVersion":2,"extra":true})",
         std::nullopt},
        {"{" + client + "," + id + R"(,"method":{"ping":{}},"protocolVersion":7})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        if (c.failure) {
            EXPECT_EQ(decodeFailure<BMRequest>(c.json).kind(), *c.failure);
        } else {
            EXPECT_NO_THROW(BMCoding::decoder().decode<BMRequest>(c.json));
        }
    }
}

TEST(BMResponse, CarriesExactlyOneOutcome) {
    const UUID id = *UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // The failure case holds the error under _0, and its code is written as a snake_case raw
    // string.
    const BMResponse failed(id, BMOutcome::failure(BMError(BMErrorCode::planNotFound, "Gone.")));
    const std::string text = compact(failed);
    EXPECT_EQ(
        text,
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","outcome":{"failure":{"_0":{"code":"plan_not_found",)"
        R"("message":"Gone."}}},"protocolVersion":2})");
    const auto back = BMCoding::decoder().decode<BMResponse>(text);
    ASSERT_NE(back.outcome.error(), nullptr);
    EXPECT_EQ(back.outcome.error()->code, BMErrorCode::planNotFound);
    EXPECT_EQ(back.outcome.result(), nullptr);

    // The third argument sets protocolVersion; 3 is written out and read back.
    const std::string ok = compact(BMResponse(id, BMOutcome::success(BMResult::Rules{}), 3));
    EXPECT_EQ(
        ok,
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","outcome":{"success":{"_0":{"rules":{"_0":[]}}}},)"
        R"("protocolVersion":3})");
    EXPECT_EQ(BMCoding::decoder().decode<BMResponse>(ok).protocolVersion, 3);

    const std::string head =
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","protocolVersion":2,"outcome":)";
    // An outcome with both keys, no keys, or a wrongly cased key fails with the same error at path
    // "outcome". Exactly one of success or failure must be present.
    for (
        const std::string& outcome :
        {std::string(
             R"({"success":{"_0":{"rules":{"_0":[]}}},"failure":{"_0":{"code":"timeout","message":"m"}}})"),
         std::string("{}"), std::string(R"({"Success":{"_0":{"rules":{"_0":[]}}}})")}) {
        const CodingError e = decodeFailure<BMResponse>(head + outcome + "}");
        EXPECT_EQ(e.description(), "Invalid number of keys found, expected one.") << outcome;
        EXPECT_EQ(e.codingPath(), "outcome");
    }
    // The failure key is known, but an unknown error code inside it is corrupt data.
    EXPECT_EQ(
        decodeFailure<BMResponse>(head + R"({"failure":{"_0":{"code":"gone","message":"m"}}}})")
            .kind(),
        CodingError::Kind::corruptData);
}

}  // namespace
}  // namespace tidora
