#pragma once
// A clean-up model over the recording agent, with the answers a scan and a clean are made of.

#include <optional>
#include <string>
#include <vector>

#include "ModelFixture.h"
#include "TidoraAppCore/CleanModel.h"

namespace tidora::testing {

ScanProgress scanProgress(bool finished, std::optional<std::string> planID = std::nullopt,
                          std::optional<std::string> error = std::nullopt);

CleanProgress cleanProgress(const std::string& planID, bool active,
                            std::vector<CleanProgress::Finished> finished = {});

OperationSummary cleaned(const std::string& id, const std::string& planID,
                         const std::vector<std::pair<std::string, ItemStatus>>& items,
                         ItemAction action = ItemAction::quarantine);

class CleanModelFixture : public ModelFixture {
protected:
    CleanModelFixture();
    ~CleanModelFixture() override;

    // Runs a full scan that the agent answers at once with `result`.
    void scanTo(const CleanPlan& result);
    // Answers a purge follow-up that finds no purge running and lets its 2 s pass.
    void endPurgeFollowUp();

    int capacityReads = 0;
    app::CleanModel model{executor, agent, [this] {
                              ++capacityReads;
                              return std::optional<app::DiskCapacity>(app::DiskCapacity{
                                  .name = "Disk", .total = 1000, .available = capacityReads});
                          }};
};

}  // namespace tidora::testing
