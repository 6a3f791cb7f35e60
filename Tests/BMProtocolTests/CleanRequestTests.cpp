/*
 * Tests the JSON form of a clean request: the full request against fullJSON, one made without its
 * two optional members, tolerance of unknown keys, strict refusal of missing or mistyped members,
 * and the order and raw values of CleanMode.
 */
#include "BMProtocol/CleanRequest.h"

#include <gtest/gtest.h>

#include "BMProtocolTests/RecordCoding.h"

namespace tidora {
namespace {

using namespace recordtest;

// actionOverrides is a JSON object keyed by item id; its keys come out sorted like the outer
// members, so i2 precedes i9 although fullRequest lists i9 first.
const std::string fullJSON =
    R"({"actionOverrides":{"i2":"trash","i9":"cloud"},"dryRun":false,"itemIDs":["i1","i2"],)"
    R"("mode":"automatic","planID":"p1","reviewedItemIDs":["i1","i2","i3"],)"
    R"("userConfirmed":true})";

// The positional members are, in order, planID, itemIDs, mode, dryRun, userConfirmed,
// reviewedItemIDs and actionOverrides, as the matching JSON keys show.
CleanRequest fullRequest() {
    return CleanRequest{
        "p1",
        {"i1", "i2"},
        CleanMode::automatic,
        false,
        true,
        std::vector<std::string>{"i1", "i2", "i3"},
        std::map<std::string, ItemAction>{{"i9", ItemAction::cloud}, {"i2", ItemAction::trash}}};
}

TEST(CleanRequest, HasItsGoldenForm) {
    expectGolden(fullRequest(), fullJSON);

    // With both optional members nullopt, their keys are omitted altogether.
    const CleanRequest fromTool{"p1",  {"i1"},       CleanMode::delete_, true,
                                false, std::nullopt, std::nullopt};
    expectGolden(
        fromTool,
        R"({"dryRun":true,"itemIDs":["i1"],"mode":"delete","planID":"p1","userConfirmed":false})");

    CleanRequest bare = fullRequest();
    bare.reviewedItemIDs.reset();
    bare.actionOverrides.reset();
    expectOptionalMembers(fullJSON, {"reviewedItemIDs", "actionOverrides"}, bare);
    // An unknown member is ignored, even a nested object holding null.
    EXPECT_EQ(decoded<CleanRequest>(withMember(fullJSON, "extra", R"({"a":[1,null]})")),
              fullRequest());
}

TEST(CleanRequest, DecodingRefusesWhatIsMissingOrWrong) {
    // Raw mode values must match exactly, so "Delete" and the empty string are corrupt just like
    // an unknown word; override values must be known actions and cannot be null.
    expectDecodeFailures<CleanRequest>(fullJSON, {
                                                     {"userConfirmed", std::nullopt, missingKey},
                                                     {"dryRun", std::nullopt, missingKey},
                                                     {"itemIDs", std::nullopt, missingKey},
                                                     {"planID", "null", nullValue},
                                                     {"mode", R"("remove")", corrupt},
                                                     {"mode", R"("Delete")", corrupt},
                                                     {"mode", R"("")", corrupt},
                                                     {"dryRun", R"("false")", wrongType},
                                                     {"itemIDs.0", "null", nullValue},
                                                     {"itemIDs.1", "2", wrongType},
                                                     {"actionOverrides", R"(["trash"])", wrongType},
                                                     {"actionOverrides.i2", R"("shred")", corrupt},
                                                     {"actionOverrides.i2", "null", nullValue},
                                                 });
}

// The raw values must come in this order; all[1] is also checked against delete_ directly, tying
// the list position to the named case.
TEST(CleanMode, HasItsCasesInOrder) {
    const char* raws[] = {"automatic", "delete", "trash", "quarantine", "cloud"};
    const auto all = CleanMode::allCases();
    ASSERT_EQ(all.size(), 5u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(raws[i]);
        EXPECT_EQ(all[i].raw(), raws[i]);
        EXPECT_EQ(CleanMode::fromRaw(raws[i]), all[i]);
    }
    EXPECT_EQ(all[1], CleanMode::delete_);
}

}  // namespace
}  // namespace tidora
