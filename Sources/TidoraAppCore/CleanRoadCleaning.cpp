// The clean-up road's operations that change the disk or the plan through the agent: the clean
// with its progress follower and its follow-up reads, user rules and excluded folders.

#include "TidoraAppCore/CleanRoad.h"

#include <algorithm>
#include <utility>

#include "BMCoding/Date.h"
#include "BMProtocol/ByteSum.h"
#include "TidoraAppCore/AgentApi.h"

namespace tidora::app {

Task<void> CleanRoad::clean(CleanMode mode) {
    // A scan may run meanwhile; a second clean waits for the first to end.
    if (*m_phase == Phase::cleaning) co_return;
    if (!m_plan.get() || m_selection->empty()) co_return;
    const CleanPlan& plan = **m_plan;
    // Only ids the plan holds are sent: a selection may still name items a rule or an exclusion
    // took out of the plan.
    std::vector<std::string> itemIDs;
    std::int64_t totalBytes = 0;
    for (const PlanItem* item : selectedItems()) {
        itemIDs.push_back(item->id);
        totalBytes = addBytes(totalBytes, item->sizeBytes);
    }
    if (itemIDs.empty()) co_return;
    const std::string planID = plan.id;
    std::map<std::string, ItemAction> overrides;
    for (const std::string& id : itemIDs) {
        const auto found = m_actionOverrides->find(id);
        if (found != m_actionOverrides->end()) overrides.emplace(id, found->second);
    }
    CleanRequest request{.planID = planID,
                         .itemIDs = itemIDs,
                         .mode = mode,
                         .dryRun = false,
                         .userConfirmed = true,
                         .reviewedItemIDs = reviewedItemIDs(plan),
                         .actionOverrides = std::move(overrides)};

    m_cleanQueue.set(IDs(itemIDs.begin(), itemIDs.end()));
    m_cleanedIDs.set({});
    m_cleanProgress.set(CleanProgress{.planID = planID,
                                      .active = true,
                                      .totalItems = static_cast<std::int64_t>(itemIDs.size()),
                                      .totalBytes = totalBytes,
                                      .finished = {},
                                      .finishedBytes = 0,
                                      .currentItemID = std::nullopt,
                                      .currentBytes = 0,
                                      .startedAt = Date::now()});
    m_phase.set(Phase::cleaning);
    m_context.errorMessage.set(std::nullopt);
    const std::uint64_t thisClean = ++m_cleansStarted;
    m_follower = m_context.executor.spawn(followClean(planID));

    std::optional<OperationSummary> operation;
    try {
        operation = co_await m_context.agent.call<BMMethod::Clean>(std::move(request));
    } catch (const BMError& error) {
        m_context.errorMessage.set(error.message);
    }
    if (!operation) {
        m_phase.set(Phase::reviewing);
        endClean();
        co_return;
    }
    co_await finishClean(planID, std::move(*operation), thisClean);
}

void CleanRoad::endClean() {
    m_follower.cancel();
    m_cleanProgress.set(std::nullopt);
    m_cleanQueue.set({});
    m_cleanedIDs.set({});
}

Task<void> CleanRoad::finishClean(std::string planID, OperationSummary operation,
                                  std::uint64_t clean) {
    m_follower.cancel();
    if (const auto& shown = *m_cleanProgress; shown && shown->startedAt) {
        CleanProgress finished{.planID = shown->planID,
                               .active = false,
                               .totalItems = shown->totalItems,
                               .totalBytes = shown->totalBytes,
                               .finished = {},
                               .finishedBytes = shown->totalBytes,
                               .currentItemID = std::nullopt,
                               .currentBytes = 0,
                               .startedAt = shown->startedAt};
        for (const OperationItem& item : operation.items)
            finished.finished.push_back({item.itemID, item.status});
        showCleanProgress(std::move(finished));
        co_await sleepFor(finishedCleanShown);
    }
    m_context.lastOperation.set(std::move(operation));

    std::optional<CleanPlan> refreshed;
    try {
        CleanPlan answer = co_await m_context.agent.call<BMMethod::GetPlan>(planID);
        if (!answer.items.empty()) refreshed = std::move(answer);
    } catch (const BMError&) {
        // The plan may be gone; the screens then offer a new scan.
    }
    IDs inPlan;
    if (refreshed) {
        for (const PlanItem& item : refreshed->items) inPlan.insert(item.id);
    }
    m_plan.set(std::move(refreshed));
    m_selection.set({});
    m_actionOverrides.update([&](std::map<std::string, ItemAction>& overrides) {
        std::erase_if(overrides, [&](const auto& entry) { return !inPlan.contains(entry.first); });
    });
    m_context.readCapacity();
    m_phase.set(Phase::finished);
    co_await m_history.load();
    co_await m_quarantine.refresh();
    if (clean == m_cleansStarted) endClean();
}

Task<void> CleanRoad::followClean(std::string planID) {
    bool stop = co_await cancelled();
    while (!stop) {
        std::optional<CleanProgress> answer;
        try {
            answer = co_await m_context.agent.call<BMMethod::CleanProgress>(planID);
        } catch (const BMError&) {
            // A missed poll: the next one comes after the pause.
        }
        // A reading that arrives after the clean has ended would show it running again.
        stop = co_await cancelled();
        if (stop) break;
        if (answer && answer->active) showCleanProgress(std::move(*answer));
        co_await sleepFor(cleanPollInterval, Wake::early);
        stop = co_await cancelled();
    }
}

void CleanRoad::showCleanProgress(CleanProgress progress) {
    IDs cleaned;
    for (const CleanProgress::Finished& entry : progress.finished) {
        if (entry.status == ItemStatus::done) cleaned.insert(entry.itemID);
    }
    m_cleanProgress.set(std::move(progress));
    m_cleanedIDs.set(std::move(cleaned));
}

Task<void> CleanRoad::setPreference(PreferenceAction action, PlanItem item) {
    try {
        co_await m_context.agent.call<BMMethod::SetPreference>(item.path, action, std::nullopt);
    } catch (const BMError& error) {
        m_context.errorMessage.set(error.message);
        co_return;
    }
    const auto& plan = *m_plan;
    if (!plan) co_return;
    if (action == PreferenceAction::never) {
        rebuildPlanWithout({item.id});
        m_selection.update([&](IDs& selection) { selection.erase(item.id); });
        co_return;
    }
    std::vector<PlanItem> items = plan->items;
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&](const PlanItem& entry) { return entry.id == item.id; });
    // Only an item the plan holds is selected: an id outside the plan would be sent with the clean.
    if (found == items.end()) co_return;
    static constexpr const char* note = "Your rule: always clean this.";
    found->selected = true;
    found->learning = LearningNote{.source = LearningNote::Source::preference,
                                   .cleanedCount = 0,
                                   .keptCount = 0,
                                   .confidence = 1.0,
                                   .summary = note};
    found->reason = note;
    m_plan.set(CleanPlan::make(plan->id, plan->createdAt, plan->expiresAt, plan->durationSeconds,
                               std::move(items), plan->skipped));
    m_selection.update([&](IDs& selection) { selection.insert(item.id); });
}

Task<void> CleanRoad::exclude(std::string folder) {
    bool saved = false;
    // Named, not written inside the co_await: GCC 12 destroys such a lambda twice.
    const auto addFolder = [folder](CleaningSettings& settings) {
        settings.excludedFolders.push_back(folder);
    };
    try {
        co_await m_settings.store(addFolder);
        saved = true;
    } catch (const BMError& error) {
        m_context.errorMessage.set(error.message);
    }
    // The excluded items leave the plan and the selection at once, before the follow-up reads,
    // so that no clean started meanwhile can still send them.
    IDs excluded;
    if (const auto& plan = *m_plan) {
        for (const PlanItem& item : plan->items) {
            if (m_settings.current()->isExcluded(item.path)) excluded.insert(item.id);
        }
    }
    if (!excluded.empty()) {
        m_selection.update([&](IDs& selection) {
            for (const std::string& id : excluded) selection.erase(id);
        });
        rebuildPlanWithout(excluded);
    }
    if (saved) co_await m_settings.afterSave();
}

}  // namespace tidora::app
