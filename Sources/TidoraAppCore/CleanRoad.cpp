// The clean-up road's scan and the lists derived from plan and selection. The clean and the
// rules that change the plan are in CleanRoadCleaning.cpp.

#include "TidoraAppCore/CleanRoad.h"

#include <exception>
#include <utility>

#include "BMProtocol/ByteSum.h"
#include "TidoraAppCore/AgentApi.h"

namespace tidora::app {

namespace {

// Safe admits only auto items and review admits only confirm items; an item of any other autonomy
// shows only under all.
bool passes(SafetyFilter filter, const PlanItem& item) {
    switch (filter) {
    case SafetyFilter::all: return true;
    case SafetyFilter::safe: return item.autonomy == Autonomy::auto_;
    case SafetyFilter::review: return item.autonomy == Autonomy::confirm;
    }
    // Reached only for a filter value outside the three cases; such a value hides nothing.
    return true;
}

}  // namespace

ScanOptions CleanRoad::defaultScanOptions() {
    ScanOptions options;
    // Every scan this road starts leaves out items of zero bytes.
    options.minSizeBytes = 1;
    return options;
}

Task<void> CleanRoad::scan() { return runScan(defaultScanOptions(), {}); }

Task<void> CleanRoad::rescan(std::vector<CleanCategory> categories) {
    // Without a plan there is no base to rescan, and with no categories there is nothing to
    // rescan. Both fall back to a full scan with an empty partial set.
    if (!m_plan.get() || categories.empty()) return runScan(defaultScanOptions(), {});
    ScanOptions options = defaultScanOptions();
    options.basePlanID = m_plan->value().id;
    // The set is built before the vector is moved into the options; in the reverse order it would
    // be built from a moved-from vector.
    const std::set<CleanCategory> partial(categories.begin(), categories.end());
    options.categories = std::move(categories);
    return runScan(std::move(options), partial);
}

Task<void> CleanRoad::runScan(ScanOptions options, std::set<CleanCategory> partial) {
    // One scan at a time, and never beside a clean: a plan replaced under a running clean would
    // lose the clean's rows.
    if (*m_phase == Phase::scanning || *m_phase == Phase::cleaning) co_return;
    // The phase before the scan is kept so that a failure can return to it; for example, a scan
    // started from finished goes back to finished.
    const Phase before = *m_phase;
    m_phase.set(Phase::scanning);
    // takeScannedPlan reads this set to merge the new plan with the old selection, and scanFailed
    // clears it.
    m_rescanning.set(partial);
    m_context.errorMessage.set(std::nullopt);

    try {
        std::optional<ScanProgress> first;
        std::optional<BMError> refused;
        // The refusal is stored rather than handled inside the catch, because a co_await may not
        // appear in a handler and the fallback needs one.
        try {
            first = co_await m_context.agent.call<BMMethod::StartScan>(options);
        } catch (const BMError& error) {
            refused = error;
        }
        if (refused) {
            const bool baseGone = refused->code == BMErrorCode::planNotFound ||
                                  refused->code == BMErrorCode::planExpired;
            // Any other refusal, or a plan error on a full scan, becomes the scan's failure
            // through the outer catch.
            if (!baseGone || partial.empty()) throw *refused;
            // The rescan's base plan is gone: a full scan instead, without a word about it.
            m_rescanning.set({});
            first = co_await m_context.agent.call<BMMethod::StartScan>(defaultScanOptions());
        }
        m_progress.set(*first);
        // Polls every scanPollInterval until a reading says finished, taking the scan id from the
        // latest reading each round.
        while (!m_progress->value().finished) {
            co_await sleepFor(scanPollInterval);
            const std::string scanID = m_progress->value().scanID;
            ScanProgress next = co_await m_context.agent.call<BMMethod::ScanProgress>(scanID);
            m_progress.set(std::move(next));
        }
        const ScanProgress& finished = m_progress->value();
        // A finished scan that carries an error text, or that has no plan id, is turned into an
        // internal error so that it takes the same failure path.
        if (finished.error) throw BMError(BMErrorCode::internalError, *finished.error);
        if (!finished.planID)
            throw BMError(BMErrorCode::internalError, "The scan finished without results");
        const std::string planID = *finished.planID;
        CleanPlan plan = co_await m_context.agent.call<BMMethod::GetPlan>(planID);
        takeScannedPlan(std::move(plan));
    } catch (const BMError& error) {
        // Both handlers go to scanFailed with the phase from before the scan.
        scanFailed(error.message, before);
    } catch (const std::exception& error) {
        scanFailed(error.what(), before);
    }
}

void CleanRoad::takeScannedPlan(CleanPlan plan) {
    IDs selection;
    std::map<std::string, ItemAction> overrides;
    // Copied, because m_rescanning is cleared at the end of this method.
    const std::set<CleanCategory> rescanned = *m_rescanning;
    // On a full scan the selection is exactly the plan's preselected items, and every action
    // override is dropped.
    if (rescanned.empty()) {
        for (const PlanItem& item : plan.items) {
            if (item.selected) selection.insert(item.id);
        }
    } else {
        const IDs& before = *m_selection;
        IDs rescannedIDs;
        IDs kept;
        for (const PlanItem& item : plan.items) {
            const bool inRescan = rescanned.contains(item.category);
            if (inRescan)
                rescannedIDs.insert(item.id);
            else
                kept.insert(item.id);
            // In a rescanned category the new plan's selected flag decides. Outside it, the
            // previous selection decides, whatever the flag says. For example, an item of an
            // unrescanned category stays selected only if the user had it selected.
            if (inRescan ? item.selected : before.contains(item.id)) selection.insert(item.id);
        }
        for (const auto& [id, action] : *m_actionOverrides) {
            // An override survives only for an id outside the rescanned categories; an id
            // appearing in both sets loses it.
            if (kept.contains(id) && !rescannedIDs.contains(id)) overrides.emplace(id, action);
        }
    }
    m_selection.set(std::move(selection));
    m_actionOverrides.set(std::move(overrides));
    m_plan.set(std::move(plan));
    m_context.readCapacity();
    // A clean started during the scan keeps its phase until it ends.
    if (*m_phase != Phase::cleaning) m_phase.set(Phase::reviewing);
    // The rescan marker is cleared last, after the phase has moved on.
    m_rescanning.set({});
}

void CleanRoad::scanFailed(const std::string& message, Phase before) {
    m_context.errorMessage.set(message);
    // A clean started during the scan keeps its phase until it ends.
    if (*m_phase == Phase::cleaning) {
        m_rescanning.set({});
        return;
    }
    // Without a plan there is nothing to review, so the phase becomes idle. A scan started from
    // finished returns there, and any other start returns to reviewing.
    if (!m_plan.get())
        m_phase.set(Phase::idle);
    else if (before == Phase::finished)
        m_phase.set(Phase::finished);
    else
        m_phase.set(Phase::reviewing);
    m_rescanning.set({});
}

void CleanRoad::toggle(const PlanItem& item) {
    m_selection.update([&](IDs& selection) {
        // erase returns the number removed, so an absent id is inserted and a present one removed.
        if (!selection.erase(item.id)) selection.insert(item.id);
    });
}

void CleanRoad::reviewRemaining() {
    // Without a plan the phase is left as it is.
    if (m_plan.get()) m_phase.set(Phase::reviewing);
}

const std::vector<const PlanItem*>& CleanRoad::selectedItems() const {
    // Keyed on the plan and selection revisions; any set on either rebuilds the list at the next
    // call.
    const std::vector<std::uint64_t> inputs{m_plan.revision(), m_selection.revision()};
    if (m_selected.inputs == inputs) return m_selected.items;
    m_selected.inputs = inputs;
    m_selected.items.clear();
    if (const auto& plan = *m_plan) {
        for (const PlanItem& item : plan->items) {
            // Selection ids the plan no longer holds are skipped here, and clean builds its
            // request from this list, so those ids never reach it.
            if (m_selection->contains(item.id)) m_selected.items.push_back(&item);
        }
    }
    return m_selected.items;
}

std::int64_t CleanRoad::selectedBytes() const {
    std::int64_t total = 0;
    for (const PlanItem* item : selectedItems()) total = addBytes(total, item->sizeBytes);
    return total;
}

std::int64_t CleanRoad::selectedBytes(CleanCategory category) const {
    std::int64_t total = 0;
    for (const PlanItem* item : selectedItems()) {
        if (item->category == category) total = addBytes(total, item->sizeBytes);
    }
    return total;
}

const std::vector<const PlanItem*>& CleanRoad::visibleItems() const {
    // Six revisions key the cache; the filters are part of the key even while cleaning, when they
    // are not applied.
    const std::vector<std::uint64_t> inputs{m_plan.revision(),           m_phase.revision(),
                                            m_categoryFilter.revision(), m_safetyFilter.revision(),
                                            m_cleanQueue.revision(),     m_cleanedIDs.revision()};
    if (m_visible.inputs == inputs) return m_visible.items;
    m_visible.inputs = inputs;
    m_visible.items.clear();
    const auto& plan = *m_plan;
    if (!plan) return m_visible.items;
    // While cleaning, the filters are ignored and items leave the list as progress reports them
    // done.
    if (*m_phase == Phase::cleaning) {
        for (const PlanItem& item : plan->items) {
            if (m_cleanQueue->contains(item.id) && !m_cleanedIDs->contains(item.id))
                m_visible.items.push_back(&item);
        }
        return m_visible.items;
    }
    // A new plan id clears the reviewed ids, so nothing recorded for an old plan carries over.
    if (m_reviewedPlanID != plan->id) {
        m_reviewedPlanID = plan->id;
        m_reviewed.clear();
    }
    for (const PlanItem& item : plan->items) {
        if (*m_categoryFilter && item.category != **m_categoryFilter) continue;
        if (!passes(*m_safetyFilter, item)) continue;
        m_visible.items.push_back(&item);
        // Items are recorded as the list is built; a cached return records nothing, since those
        // items were recorded when it was built.
        m_reviewed.insert(item.id);
    }
    return m_visible.items;
}

std::vector<std::string> CleanRoad::reviewedItemIDs(const CleanPlan& plan) const {
    std::vector<std::string> ids;
    // Shown items count only if they were recorded for this plan's id; selected items count in any
    // case.
    const bool shown = m_reviewedPlanID == plan.id;
    for (const PlanItem& item : plan.items) {
        if ((shown && m_reviewed.contains(item.id)) || m_selection->contains(item.id))
            ids.push_back(item.id);
    }
    return ids;
}

std::optional<ItemStatus> CleanRoad::cleanStatus(std::string_view itemID) const {
    const auto& progress = *m_cleanProgress;
    if (!progress) return std::nullopt;
    // Walks the finished entries from the end, so for an item listed twice the latest status wins.
    for (auto it = progress->finished.rbegin(); it != progress->finished.rend(); ++it) {
        if (it->itemID == itemID) return it->status;
    }
    return std::nullopt;
}

ItemAction CleanRoad::action(const PlanItem& item) const {
    const auto found = m_actionOverrides->find(item.id);
    return found != m_actionOverrides->end() ? found->second : item.defaultAction;
}

void CleanRoad::setAction(ItemAction action, const PlanItem& item) {
    m_actionOverrides.update([&](std::map<std::string, ItemAction>& overrides) {
        // Choosing the default removes the override, so the map never holds an item's default.
        if (action == item.defaultAction)
            overrides.erase(item.id);
        else
            overrides[item.id] = action;
    });
}

void CleanRoad::rebuildPlanWithout(const IDs& drop) {
    const auto& plan = *m_plan;
    // With no plan or nothing to drop, the plan is not set again and its revision stays.
    if (!plan || drop.empty()) return;
    std::vector<PlanItem> items;
    items.reserve(plan->items.size());
    for (const PlanItem& item : plan->items) {
        if (!drop.contains(item.id)) items.push_back(item);
    }
    // Rebuilt with the same id, dates and skipped list, so only the items change. Setting the plan
    // also invalidates the derived lists, whose pointers pointed into the old items.
    m_plan.set(CleanPlan::make(plan->id, plan->createdAt, plan->expiresAt, plan->durationSeconds,
                               std::move(items), plan->skipped));
}

}  // namespace tidora::app
