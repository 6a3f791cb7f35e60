#pragma once
// A clean-up model holding a plan as a finished scan leaves it, over the tests' recording agent
// and a virtual clock; shared by the benchmarks of the application's model and review list.

#include <optional>

#include "BMProtocol/CleanPlan.h"
#include "Support/RecordingAgentApi.h"
#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/MainExecutor.h"

namespace tidora::bench {

struct ScannedModel {
    app::ManualExecutor executor;
    testing::RecordingAgentApi agent;
    app::CleanModel model{executor, agent, [] { return std::optional<app::DiskCapacity>(); }};

    explicit ScannedModel(const CleanPlan& plan) {
        executor.spawn(model.road().scan());
        executor.runUntilIdle();
        ScanProgress done = ScanProgress::make("s1", Date::now(), {});
        done.finished = true;
        done.planID = plan.id;
        agent.reply<BMResult::ScanProgress>("startScan", done);
        agent.reply<BMResult::Plan>("getPlan", plan);
    }
    ~ScannedModel() { executor.shutdown(); }
    ScannedModel(const ScannedModel&) = delete;
    ScannedModel& operator=(const ScannedModel&) = delete;
};

}  // namespace tidora::bench
