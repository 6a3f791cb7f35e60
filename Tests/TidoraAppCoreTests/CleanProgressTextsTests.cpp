/*
 * Tests the texts that describe a running clean: item counts, byte sums, problem counts, progress
 * fractions, percentages and elapsed times. The pure helpers are fed CleanProgress values built by
 * progressOf. The CurrentText fixture instead runs a real clean in the model and answers its
 * cleanProgress polls before reading the current-item line and the compact caption.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CleanModelFixture.h"
#include "TidoraAppCore/CleanProgressTexts.h"
#include "TidoraAppCore/Elapsed.h"

namespace tidora::testing {
namespace {

using Finished = CleanProgress::Finished;

// Builds an active progress for plan p1; the byte fields keep their defaults unless a test sets
// them.
CleanProgress progressOf(std::int64_t total, std::vector<Finished> finished,
                         std::optional<std::string> current) {
    CleanProgress progress;
    progress.planID = "p1";
    progress.active = true;
    progress.totalItems = total;
    progress.finished = std::move(finished);
    progress.currentItemID = std::move(current);
    return progress;
}

// Every entry shares the id x, so the helpers see only how many entries are done.
std::vector<Finished> done(int count) {
    return std::vector<Finished>(count, Finished{"x", ItemStatus::done});
}

// The shown count is the finished entries plus one for a current item, capped at the total: 5 with
// a current item of 12 gives 6, and 12 with a current item of 12 stays 12.
TEST(CleanProgressTexts, CountsTheCurrentItemButNeverPassTheTotal) {
    const struct {
        int finished;
        bool current;
        std::int64_t total;
        const char* text;
    } cases[] = {
        {5, true, 12, "6 of 12 items"},    {12, true, 12, "12 of 12 items"},
        {0, false, 7, "0 of 7 items"},     {3, true, 10, "4 of 10 items"},
        {10, false, 10, "10 of 10 items"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(
            app::countText(progressOf(c.total, done(c.finished),
                                      c.current ? std::optional<std::string>("y") : std::nullopt)),
            c.text);
    }
}

TEST(CleanProgressTexts, BytesJoinFinishedAndCurrentAsFileSizes) {
    CleanProgress progress = progressOf(3, {}, "y");
    progress.finishedBytes = 1'500'000;
    progress.currentBytes = 500'000;
    progress.totalBytes = 4'000'000;
    // 1.5 MB finished plus 0.5 MB current gives 2 MB of 4 MB.
    EXPECT_EQ(app::bytesText(progress), "2 MB of 4 MB");
    // Sums beyond the 64-bit range stop at its edge instead of wrapping to a negative count.
    progress.finishedBytes = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(app::bytesText(progress).find('-'), std::string::npos);
}

TEST(CleanProgressTexts, ProblemsCountSkippedAndFailedEntriesEachTimeListed) {
    const CleanProgress clean = progressOf(3, done(3), std::nullopt);
    EXPECT_EQ(app::problemText(clean), std::nullopt);
    const CleanProgress mixed = progressOf(6,
                                           {{"a", ItemStatus::done},
                                            {"b", ItemStatus::skipped},
                                            {"c", ItemStatus::failed},
                                            {"c", ItemStatus::failed},
                                            {"d", ItemStatus::wouldClean},
                                            {"e", ItemStatus::purged}},
                                           std::nullopt);
    // b skipped and c failed twice make 3; done, wouldClean and purged entries are not problems.
    EXPECT_EQ(app::problemText(mixed), "3 not cleaned");
}

TEST(CleanProgressTexts, NoProgressGivesEmptyTextsAndZero) {
    EXPECT_EQ(app::countText(std::nullopt), "");
    EXPECT_EQ(app::bytesText(std::nullopt), "");
    EXPECT_EQ(app::problemText(std::nullopt), std::nullopt);
    EXPECT_EQ(app::progressFraction(std::nullopt), 0);
}

TEST(CleanProgressTexts, PercentagesRoundHalvesAwayFromZeroAndFractionsStayInRange) {
    // 0.125 gives 12.5, which rounds up to 13; 0.005 still shows as 1, and NaN shows as 0.
    EXPECT_EQ(app::percentage(0.125), 13);
    EXPECT_EQ(app::percentage(0.124), 12);
    EXPECT_EQ(app::percentage(0.005), 1);
    EXPECT_EQ(app::percentage(1), 100);
    EXPECT_EQ(app::percentage(std::nan("")), 0);

    // More items finished than planned, or bytes that went negative, keep the bar in its track.
    CleanProgress over = progressOf(2, done(5), std::nullopt);
    // Five done of two planned is capped at 1.
    EXPECT_EQ(app::progressFraction(over), 1);
    CleanProgress negative = progressOf(2, {}, std::nullopt);
    negative.totalBytes = 100;
    negative.finishedBytes = -50;
    // -50 finished of 100 bytes is held at 0.
    EXPECT_EQ(app::progressFraction(negative), 0);
}

// Seconds are cut, not rounded, so 59.9 shows 0:59; 3725 seconds shows 62:05 because minutes never
// roll into hours. Negative and NaN values show 0:00.
TEST(Elapsed, MinutesAndSecondsWithoutHours) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00"},     {59.9, "0:59"}, {60, "1:00"},
        {3725, "62:05"}, {-5, "0:00"},   {std::nan(""), "0:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(app::elapsed(c.seconds), c.text);
    }
    const Date start = Date::fromSecondsSince1970(1'750'000'000);
    EXPECT_EQ(app::elapsed(start, start.addingSeconds(125.7)), "2:05");
    // An end before the start shows 0:00, not a negative time.
    EXPECT_EQ(app::elapsed(start.addingSeconds(10), start), "0:00");
    // Even an enormous value still gives some text.
    EXPECT_FALSE(app::elapsed(1e300).empty());
}

// A clean under way, so that the model holds a plan and a clean progress to describe.
class CurrentText : public CleanModelFixture {
protected:
    void SetUp() override {
        // d keeps its default action, t goes to the Trash, q to quarantine and u, a 1000 byte
        // large file, to the cloud; all four are selected and the clean is under way.
        PlanItem upload = planItem("u", "/h/Movies/u", 1'000, CleanCategory::largeFiles);
        scanTo(plan("p1", {planItem("d", "/h/Library/Caches/d", 100),
                           planItem("t", "/h/Library/Caches/t", 100),
                           planItem("q", "/h/Library/Caches/q", 100), upload}));
        const auto& items = model.road().plan()->value().items;
        model.road().setAction(ItemAction::trash, items[1]);
        model.road().setAction(ItemAction::quarantine, items[2]);
        model.road().setAction(ItemAction::cloud, items[3]);
        model.road().selection().set({"d", "t", "q", "u"});
        start(model.road().clean(CleanMode::automatic));
    }

    // Answers the pending poll with four planned items, then advances one poll period. Names are
    // rendered in angle brackets, and the expected texts show items named name- followed by their
    // id.
    std::string showing(std::optional<std::string> current, std::int64_t currentBytes = 0,
                        int finished = 0) {
        CleanProgress progress = progressOf(4, done(finished), std::move(current));
        progress.currentBytes = currentBytes;
        agent.reply<BMResult::CleanProgress>("cleanProgress", progress);
        advance(250ms);
        return app::currentText(model, [](const PlanItem& item) { return "<" + item.name + ">"; });
    }
};

TEST_F(CurrentText, NamesTheCurrentItemByItsAction) {
    // Before any progress arrives the line only says the clean is starting.
    EXPECT_EQ(app::currentText(model, {}), "Starting\u2026");
    EXPECT_EQ(showing("d"), "Deleting <name-d>\u2026");
    EXPECT_EQ(showing("t"), "Moving <name-t> to the Trash\u2026");
    EXPECT_EQ(showing("q"), "Moving <name-q> to quarantine\u2026");
}

TEST_F(CurrentText, AnUploadShowsItsShareCappedAtAHundred) {
    EXPECT_EQ(showing("u", 0), "Uploading <name-u> to tdDrive\u2026");
    // 125 of u's 1000 bytes is 12.5%, shown as 13%; 5000 bytes would pass 100% and is capped.
    EXPECT_EQ(showing("u", 125), "Uploading <name-u> to tdDrive\u2026 13%");
    EXPECT_EQ(showing("u", 5'000), "Uploading <name-u> to tdDrive\u2026 100%");
}

TEST_F(CurrentText, WithoutAKnownCurrentItemItIsDoneOnlyWhenAllHaveFinished) {
    // An unknown current id counts as no current item; Done shows only once all four planned items
    // have finished.
    EXPECT_EQ(showing("not-in-plan", 0, 2), "Starting\u2026");
    EXPECT_EQ(showing(std::nullopt, 0, 2), "Starting\u2026");
    EXPECT_EQ(showing(std::nullopt, 0, 4), "Done");
    EXPECT_EQ(app::compactCaption(model), "Cleaning 100% \u00b7 4 of 4 items");
}

}  // namespace
}  // namespace tidora::testing
