/*
 * Builds canned agent replies for the clean-model tests, and the fixture's two walkers that bring
 * a model through a scan and end a purge follow-up. Dates, IDs and sizes are fixed so that tests
 * can compare replies for equality.
 */
#include "CleanModelFixture.h"

namespace tidora::testing {

ScanProgress scanProgress(bool finished, std::optional<std::string> planID,
                          std::optional<std::string> error) {
    ScanProgress progress = ScanProgress::make("s1", Date::fromSecondsSince1970(1'750'000'000), {});
    progress.finished = finished;
    progress.planID = std::move(planID);
    progress.error = std::move(error);
    return progress;
}

CleanProgress cleanProgress(const std::string& planID, bool active,
                            std::vector<CleanProgress::Finished> finished) {
    CleanProgress progress;
    progress.planID = planID;
    progress.active = active;
    // totalItems is always 3, whatever the finished list holds.
    progress.totalItems = 3;
    progress.finished = std::move(finished);
    return progress;
}

OperationSummary cleaned(const std::string& id, const std::string& planID,
                         const std::vector<std::pair<std::string, ItemStatus>>& items,
                         ItemAction action) {
    std::vector<OperationItem> records;
    for (const auto& [itemID, status] : items) {
        // Every record is 100 bytes under "/x/<id>". itemID is set so the model can match it to
        // plan items, and action defaults to quarantine, which quarantinedReferences requires.
        OperationItem item = operationItem("/x/" + itemID, 100, action, status);
        item.itemID = itemID;
        records.push_back(item);
    }
    return OperationSummary::make(id, Date::fromSecondsSince1970(1'750'000'000),
                                  {ClientKind::app, "Tidora.app", "0.1.0"}, planID, false,
                                  std::move(records));
}

CleanModelFixture::CleanModelFixture() = default;

CleanModelFixture::~CleanModelFixture() = default;

void CleanModelFixture::scanTo(const CleanPlan& result) {
    start(model.road().scan());
    // The finished scan names the plan's ID, and getPlan then returns that plan; reviewing must
    // follow or the test stops here.
    agent.reply<BMResult::ScanProgress>("startScan", scanProgress(true, result.id));
    agent.reply<BMResult::Plan>("getPlan", result);
    ASSERT_EQ(*model.road().phase(), app::CleanRoad::Phase::reviewing);
}

void CleanModelFixture::endPurgeFollowUp() {
    agent.reply<BMResult::PurgeStatus>("purgeStatus", PurgeStatus{});
    // The 2 s wait lets the model clear the shown purge status and end the follow-up task.
    advance(2000ms);
}

}  // namespace tidora::testing
