#pragma once
// A clean-up model over the recording agent, with the answers a scan and a clean are made of.

#include <optional>
#include <string>
#include <vector>

#include "ModelFixture.h"
#include "TidoraAppCore/CleanModel.h"

namespace tidora::testing {

inline ScanProgress scanProgress(bool finished, std::optional<std::string> planID = std::nullopt,
                                 std::optional<std::string> error = std::nullopt) {
    ScanProgress progress = ScanProgress::make("s1", Date::fromSecondsSince1970(1'750'000'000), {});
    progress.finished = finished;
    progress.planID = std::move(planID);
    progress.error = std::move(error);
    return progress;
}

inline CleanProgress cleanProgress(const std::string& planID, bool active,
                                   std::vector<CleanProgress::Finished> finished = {}) {
    CleanProgress progress;
    progress.planID = planID;
    progress.active = active;
    progress.totalItems = 3;
    progress.finished = std::move(finished);
    return progress;
}

inline OperationSummary cleaned(const std::string& id, const std::string& planID,
                                const std::vector<std::pair<std::string, ItemStatus>>& items,
                                ItemAction action = ItemAction::quarantine) {
    std::vector<OperationItem> records;
    for (const auto& [itemID, status] : items) {
        OperationItem item = operationItem("/x/" + itemID, 100, action, status);
        item.itemID = itemID;
        records.push_back(item);
    }
    return OperationSummary::make(id, Date::fromSecondsSince1970(1'750'000'000),
                                  {ClientKind::app, "Tidora.app", "0.1.0"}, planID, false,
                                  std::move(records));
}

class CleanModelFixture : public ModelFixture {
protected:
    // Runs a full scan that the agent answers at once with `result`.
    void scanTo(const CleanPlan& result) {
        start(model.road().scan());
        agent.reply<BMResult::ScanProgress>("startScan", scanProgress(true, result.id));
        agent.reply<BMResult::Plan>("getPlan", result);
        ASSERT_EQ(*model.road().phase(), app::CleanRoad::Phase::reviewing);
    }
    // Answers a purge follow-up that finds no purge running and lets its 2 s pass.
    void endPurgeFollowUp() {
        agent.reply<BMResult::PurgeStatus>("purgeStatus", PurgeStatus{});
        advance(2000ms);
    }

    int capacityReads = 0;
    app::CleanModel model{executor, agent, [this] {
                              ++capacityReads;
                              return std::optional<app::DiskCapacity>(app::DiskCapacity{
                                  .name = "Disk", .total = 1000, .available = capacityReads});
                          }};
};

}  // namespace tidora::testing
