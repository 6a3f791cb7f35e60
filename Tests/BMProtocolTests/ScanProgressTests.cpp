/*
 * Checks ScanProgress and its per-category Step records: what make() fills in for a fresh scan,
 * which step current() picks, and the exact JSON each record encodes to and decodes from. The
 * golden strings are shared constants, so the round-trip test and the failure test start from the
 * same valid document. The failure tables then change one member at a time through the
 * RecordCoding helpers and compare the error kind and coding path. The brace initialisers rely on
 * Step's positional member order: category, status, four counters, path, then two dates.
 */
#include "BMProtocol/ScanProgress.h"

#include <gtest/gtest.h>

#include "BMProtocolTests/RecordCoding.h"

namespace tidora {
namespace {

using namespace recordtest;

using Status = ScanProgress::Status;
using Step = ScanProgress::Step;

// Builds the step through Step::make so every other member keeps its fresh value, then overrides
// only the status, so the current() cases differ in nothing but status.
Step stepOf(CleanCategory category, Status status) {
    Step step = Step::make(category);
    step.status = status;
    return step;
}

TEST(ScanProgress, StartsWithNothingFoundAndWithoutPlanOrError) {
    const Date start = at("2025-06-01T12:00:00Z");
    const auto progress = ScanProgress::make(
        "scan-1", start, {Step::make(CleanCategory::appCaches), Step::make(CleanCategory::logs)});
    EXPECT_EQ(progress.scanID, "scan-1");
    EXPECT_EQ(progress.startedAt, start);
    EXPECT_EQ(progress.updatedAt, start);
    EXPECT_EQ(progress.fractionComplete, 0.0);
    EXPECT_EQ(progress.foundBytes, 0);
    EXPECT_EQ(progress.foundItems, 0);
    EXPECT_FALSE(progress.finished);
    // Every step from make is waiting, so no step is running and current() is empty.
    EXPECT_FALSE(progress.current());

    // Members are written in key order with no spaces, fractionComplete 0.0 is written as 0, and
    // categories use their snake_case raw values such as app_caches. The unset planID and error
    // are left out rather than written as null.
    expectGolden(
        progress,
        R"({"finished":false,"foundBytes":0,"foundItems":0,"fractionComplete":0,"scanID":"scan-1",)"
        R"("startedAt":"2025-06-01T12:00:00Z","steps":[)"
        R"({"category":"app_caches","foundBytes":0,"foundItems":0,"measuredItems":0,"status":"waiting","totalItems":0},)"
        R"({"category":"logs","foundBytes":0,"foundItems":0,"measuredItems":0,"status":"waiting","totalItems":0}],)"
        R"("updatedAt":"2025-06-01T12:00:00Z"})");
}

TEST(ScanProgress, StepIsIdentifiedByItsCategoryRawValue) {
    const Step step = Step::make(CleanCategory::projectArtifacts);
    EXPECT_EQ(step.id(), "project_artifacts");
    EXPECT_EQ(step.status, Status::waiting);
    // The positional order is category, status, totalItems, measuredItems, foundItems, foundBytes,
    // currentPath, startedAt, finishedAt. A fresh step has zero counters and no path or dates.
    EXPECT_EQ(step,
              (Step{CleanCategory::projectArtifacts, Status::waiting, 0, 0, 0, 0, {}, {}, {}}));
}

TEST(ScanProgress, CurrentIsTheFirstRunningStep) {
    // The cases cover no steps, none running and all done. In the last case logs is done while
    // trash and developer both run, so current() must answer trash, the first running step in
    // order.
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::optional<CleanCategory> current;
    } cases[] = {
        {"no steps", {}, std::nullopt},
        {"all waiting",
         {stepOf(CleanCategory::logs, Status::waiting),
          stepOf(CleanCategory::trash, Status::waiting)},
         std::nullopt},
        {"all done",
         {stepOf(CleanCategory::logs, Status::done), stepOf(CleanCategory::trash, Status::done)},
         std::nullopt},
        {"two running",
         {stepOf(CleanCategory::logs, Status::done), stepOf(CleanCategory::trash, Status::running),
          stepOf(CleanCategory::developer, Status::running)},
         CleanCategory::trash},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // current() does not read the start date, so a default Date serves here.
        const auto progress = ScanProgress::make("s", Date(), c.steps);
        const auto current = progress.current();
        // Presence is compared first with ASSERT, so the dereference below never runs on an empty
        // optional.
        ASSERT_EQ(current.has_value(), c.current.has_value());
        if (current) {
            EXPECT_EQ(current->category, *c.current);
        }
    }
}

// Sets every Step member, including the optional path and both dates, so the round trip covers all
// of them. It is also the valid base for the Step failure table.
constexpr const char* runningStepJSON =
    R"({"category":"developer","currentPath":"/Users/a/Library/Developer/Xcode/DerivedData","finishedAt":"2025-06-01T12:00:09Z",)"
    R"("foundBytes":4096,"foundItems":2,"measuredItems":3,"startedAt":"2025-06-01T12:00:01Z","status":"running","totalItems":5})";

// A finished scan with a plan and an error but no steps. fractionComplete is the number 0.5, which
// the failure table later swaps for the string "0.5".
constexpr const char* finishedProgressJSON =
    R"({"error":"The scan was cancelled.","finished":true,"foundBytes":4096,"foundItems":2,"fractionComplete":0.5,)"
    R"("planID":"plan-9","scanID":"scan-1","startedAt":"2025-06-01T12:00:00Z","steps":[],"updatedAt":"2025-06-01T12:00:10Z"})";

TEST(ScanProgress, RoundTripsEveryField) {
    // Positional: totalItems 5, measuredItems 3, foundItems 2 and foundBytes 4096, matching the
    // members in runningStepJSON.
    const Step running{CleanCategory::developer,
                       Status::running,
                       5,
                       3,
                       2,
                       4096,
                       "/Users/a/Library/Developer/Xcode/DerivedData",
                       at("2025-06-01T12:00:01Z"),
                       at("2025-06-01T12:00:09Z")};
    expectGolden(running, runningStepJSON);

    // Positional: scanID, startedAt, updatedAt, steps, fractionComplete 0.5, foundBytes 4096,
    // foundItems 2, finished, planID, error.
    const ScanProgress finished{
        "scan-1", at("2025-06-01T12:00:00Z"), at("2025-06-01T12:00:10Z"), {}, 0.5, 4096, 2, true,
        "plan-9", "The scan was cancelled."};
    expectGolden(finished, finishedProgressJSON);

    // bare is the value expected once all three optional members are removed from, or nulled in,
    // the golden text, so only those are cleared and the counters stay.
    Step bare = running;
    bare.currentPath = std::nullopt;
    bare.startedAt = bare.finishedAt = std::nullopt;
    expectOptionalMembers(runningStepJSON, {"currentPath", "startedAt", "finishedAt"}, bare);
    ScanProgress noOutcome = finished;
    noOutcome.planID = noOutcome.error = std::nullopt;
    expectOptionalMembers(finishedProgressJSON, {"planID", "error"}, noOutcome);
}

TEST(ScanProgress, DecodingFailsOnAnyMissingOrMistypedRequiredMember) {
    // Raw values must match exactly, so a capitalised status, a status outside the set and a
    // camelCase category are all corrupt data, not a type mismatch. A removed key and an explicit
    // null report different kinds.
    expectDecodeFailures<Step>(runningStepJSON, {
                                                    {"status", R"("Running")", corrupt},
                                                    {"status", R"("paused")", corrupt},
                                                    {"category", R"("appCaches")", corrupt},
                                                    {"totalItems", std::nullopt, missingKey},
                                                    {"foundBytes", "null", nullValue},
                                                });
    // A string where a number belongs is a type mismatch, while 2.5 for an item count is corrupt
    // data.
    expectDecodeFailures<ScanProgress>(finishedProgressJSON,
                                       {
                                           {"fractionComplete", std::nullopt, missingKey},
                                           {"fractionComplete", R"("0.5")", wrongType},
                                           {"updatedAt", std::nullopt, missingKey},
                                           {"steps", std::nullopt, missingKey},
                                           {"finished", "null", nullValue},
                                           {"foundItems", "2.5", corrupt},
                                       });
    // Built by hand so the error arises inside an array element. The first step is the valid
    // running one, and the second lacks its status, so the reported path must carry the array
    // index as steps[1].status.
    const std::string badStep =
        std::string(
            R"({"finished":false,"foundBytes":0,"foundItems":0,"fractionComplete":0,"scanID":"s",)") +
        R"("startedAt":"2025-06-01T12:00:00Z","updatedAt":"2025-06-01T12:00:00Z","steps":[)" +
        runningStepJSON +
        R"(,{"category":"logs","foundBytes":0,"foundItems":0,"measuredItems":0,"totalItems":0}]})";
    try {
        decoded<ScanProgress>(badStep);
        ADD_FAILURE() << "decoded";
    } catch (const CodingError& e) {
        EXPECT_EQ(e.kind(), CodingError::Kind::missingKey);
        EXPECT_EQ(e.codingPath(), "steps[1].status");
    }
}

}  // namespace
}  // namespace tidora
