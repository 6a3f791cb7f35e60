// The agent's methods: their JSON form under the case name, the arguments they accept and refuse,
// and their assignments.

#include "BMProtocol/BMMethod.h"

#include <gtest/gtest.h>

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

// Every case produced by everyCase must encode as an object with one key, the case name, whose
// value is an argument object, and must decode back to an equal method. The distinct names are
// gathered so the catalogue can be counted.
TEST(BMMethod, EveryCaseIsAnObjectUnderItsNameAndRoundTrips) {
    std::set<std::string> names;
    const auto check = [&](const BMMethod& method) {
        const std::string text = compact(method);
        SCOPED_TRACE(text);
        const Json json = readJson(text);
        // ASSERT guards the begin() dereference below, which would be invalid on an empty object.
        ASSERT_EQ(json.object().size(), 1u);
        EXPECT_EQ(json.object().begin()->first, method.caseName());
        EXPECT_TRUE(json.object().begin()->second.isObject());
        // Round trip: decoding the encoded text must give back a method equal to the one encoded.
        EXPECT_EQ(BMCoding::decoder().decode<BMMethod>(text), method);
        names.insert(std::string(method.caseName()));
    };
    for (const BMMethod& method : everyCase<BMMethod>()) check(method);
    // 46 distinct case names are expected, so a case left out of everyCase, or a name shared by
    // two cases, changes this count.
    EXPECT_EQ(names.size(), 46u);
}

// Arguments are written under their labels with keys in sorted order, as approve before id shows.
// An optional argument that is std::nullopt or defaulted is left out instead of being written as
// null.
TEST(BMMethod, WritesArgumentsByLabelAndLeavesOutAbsentOnes) {
    const struct {
        BMMethod method;
        const char* json;
    } cases[] = {
        {BMMethod::Ping{}, R"({"ping":{}})"},
        {BMMethod::History{10}, R"({"history":{"limit":10}})"},
        {BMMethod::CloudList{}, R"({"cloudList":{}})"},
        {BMMethod::CloudList{"F1"}, R"({"cloudList":{"parentID":"F1"}})"},
        {BMMethod::GetApproval{"A", 30}, R"({"getApproval":{"id":"A","waitSeconds":30}})"},
        {BMMethod::ResolveApproval{"A", false},
         R"({"resolveApproval":{"approve":false,"id":"A"}})"},
        {BMMethod::SetPreference{"/x", PreferenceAction::never, std::nullopt},
         R"({"setPreference":{"action":"never","path":"/x"}})"},
        {BMMethod::CloudRestore{{"a", "b"}, std::nullopt},
         R"({"cloudRestore":{"itemIDs":["a","b"]}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compact(c.method), c.json);
        EXPECT_EQ(BMCoding::decoder().decode<BMMethod>(c.json), c.method) << c.json;
    }
    // An unlabelled argument is written under the positional key _0.
    const std::string settings =
        compact(BMMethod(BMMethod::SetCleaningSettings{CleaningSettings{}}));
    EXPECT_TRUE(settings.starts_with(R"({"setCleaningSettings":{"_0":{)")) << settings;
    // With the two trailing arguments empty, no title text may appear anywhere in the output,
    // including inside the encoded request.
    const std::string approval =
        compact(BMMethod(BMMethod::RequestApproval{CleanRequest{}, {}, {}}));
    EXPECT_TRUE(approval.starts_with(R"({"requestApproval":{"request":{)")) << approval;
    EXPECT_EQ(approval.find("title"), std::string::npos);
}

// Decoding counts only keys that are case names. Unknown argument keys, a stray top-level key such
// as limit and a wrongly cased parentId are all ignored, and a null optional reads as absent.
TEST(BMMethod, ReadsOnlyCaseNamesAndTheirOwnArguments) {
    const struct {
        const char* json;
        BMMethod expected;
    } cases[] = {
        {R"({"ping":{}})", BMMethod::Ping{}},
        {R"({"ping":{"path":"x"}})", BMMethod::Ping{}},
        {R"({"ping":{},"limit":1})", BMMethod::Ping{}},
        {R"({"cloudList":{"parentID":null}})", BMMethod::CloudList{}},
        {R"({"cloudList":{"parentId":"abc"}})", BMMethod::CloudList{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BMCoding::decoder().decode<BMMethod>(c.json), c.expected) << c.json;
}

// Failures report a kind, a dotted coding path and sometimes a description. A capitalised Ping is
// not a case name, so it is treated like an empty object and gives the same key-count error.
TEST(BMMethod, RefusesWhatIsNotExactlyOneCaseWithItsArguments) {
    using K = CodingError::Kind;
    const struct {
        const char* json;
        K kind;
        const char* path;
        const char* description;
    } cases[] = {
        {R"({})", K::typeMismatch, "", "Invalid number of keys found, expected one."},
        {R"({"ping":{},"doctor":{}})", K::typeMismatch, "",
         "Invalid number of keys found, expected one."},
        {R"({"Ping":{}})", K::typeMismatch, "", "Invalid number of keys found, expected one."},
        {R"({"ping":null})", K::typeMismatch, "ping", nullptr},
        {R"({"ping":[]})", K::typeMismatch, "ping", nullptr},
        {R"("ping")", K::typeMismatch, "", nullptr},
        {R"({"history":{}})", K::missingKey, "history.limit", nullptr},
        {R"({"history":{"limit":"10"}})", K::typeMismatch, "history.limit", nullptr},
        {R"({"setAutomationSettings":{"level":"safe_only","maxBytesWithoutApproval":1,"requireAuthentication":false}})",
         K::missingKey, "setAutomationSettings._0", nullptr},
    };
    // The setAutomationSettings input puts the settings members directly in the argument object,
    // so the decoder, which looks for them under _0, reports that key as missing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const CodingError e = decodeFailure<BMMethod>(c.json);
        EXPECT_EQ(e.kind(), c.kind) << e.what();
        EXPECT_EQ(e.codingPath(), c.path);
        // A null description means only the kind and the path are checked for that case.
        if (c.description) {
            EXPECT_EQ(e.description(), c.description);
        }
    }
}

// Copy assignment must replace the target's case and leave the source readable. get returns a
// pointer to the stored case, or null when another case is held.
TEST(BMMethod, AssignmentsReplaceTheCaseAndKeepTheSource) {
    const BMMethod plan = BMMethod::GetPlan{.planID = "p1"};
    BMMethod target = BMMethod::History{.limit = 5};
    target = plan;
    EXPECT_EQ(target, plan);
    EXPECT_EQ(plan.get<BMMethod::GetPlan>()->planID, "p1");

    BMMethod moved = BMMethod::Undo{.operationID = "op"};
    target = std::move(moved);
    ASSERT_NE(target.get<BMMethod::Undo>(), nullptr);
    EXPECT_EQ(target.get<BMMethod::Undo>()->operationID, "op");

    BMMethod& self = target;
    // Self-move-assignment through a reference must leave the Undo case and its operationID intact
    // rather than emptying the value.
    target = std::move(self);
    ASSERT_NE(target.get<BMMethod::Undo>(), nullptr);
    EXPECT_EQ(target.get<BMMethod::Undo>()->operationID, "op");
}

}  // namespace
}  // namespace tidora
