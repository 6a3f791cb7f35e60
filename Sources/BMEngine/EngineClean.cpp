// Cleans: a request carried out item by item against a stored plan, with live progress, the
// operation recorded as it runs, learning fed, and the plan shrunk by what was cleaned. Also the
// history reads.

#include "BMCoding/PathText.h"
#include "BMEngine/Engine.h"

#include <set>

#include "BMEngine/EngineSupport.h"

namespace tidora {

namespace {

OperationItem itemRecord(const PlanItem& item, ItemAction action, ItemStatus status,
                         std::optional<std::string> message = std::nullopt,
                         std::optional<std::string> storedPath = std::nullopt) {
    return OperationItem{item.id,        item.path, item.ruleID, item.category,       item.scope,
                         item.sizeBytes, action,    status,      std::move(message), std::move(storedPath)};
}

BMError notRecorded(const std::exception& failure) {
    return BMError(BMErrorCode::storageUnavailable, std::string("Cleaned, but could not record history: ") + failure.what());
}

// Ends a clean's progress on every way out: inactive, no current item, and the tracker gone unless a
// newer clean of the plan has taken its place.
class TrackerRegistration {
public:
    TrackerRegistration(std::mutex& mutex, std::map<std::string, std::shared_ptr<CleanTracker>>& trackers,
                        std::string planID, std::shared_ptr<CleanTracker> tracker)
        : m_mutex(mutex), m_trackers(trackers), m_planID(std::move(planID)), m_tracker(std::move(tracker)) {
        const std::lock_guard lock(m_mutex);
        m_trackers[m_planID] = m_tracker;
    }
    ~TrackerRegistration() {
        m_tracker->end();
        const std::lock_guard lock(m_mutex);
        const auto found = m_trackers.find(m_planID);
        if (found != m_trackers.end() && found->second == m_tracker) m_trackers.erase(found);
    }
    TrackerRegistration(const TrackerRegistration&) = delete;
    TrackerRegistration& operator=(const TrackerRegistration&) = delete;

private:
    std::mutex& m_mutex;
    std::map<std::string, std::shared_ptr<CleanTracker>>& m_trackers;
    std::string m_planID;
    std::shared_ptr<CleanTracker> m_tracker;
};

}  // namespace

OperationSummary Engine::clean(const CleanRequest& request, const ClientInfo& actor) {
    const CleanPlan plan = this->plan(request.planID);
    const std::set<std::string> running = m_runningApps();
    std::vector<std::string> neverPaths;
    if (m_store) {
        try {
            for (const UserPreference& rule : m_store->preferences()) {
                if (rule.action == PreferenceAction::never) neverPaths.push_back(rule.path);
            }
        } catch (const std::exception&) {
            // Unreadable rules count as none.
        }
    }
    const std::vector<std::string> excluded = cleaningSettings().excludedFolders;

    const std::set<std::string> requested(request.itemIDs.begin(), request.itemIDs.end());
    std::vector<PlanItem> chosen;
    for (const PlanItem& item : plan.items) {
        if (requested.contains(item.id)) chosen.push_back(item);
    }
    const auto tracker = std::make_shared<CleanTracker>(plan.id, chosen, m_clock());
    const TrackerRegistration registration(m_mutex, m_cleanTrackers, plan.id, tracker);

    const std::string operationID = shortID();
    const Date createdAt = m_clock();
    const std::vector<PlanItem> items = Executor::validate(request, plan);
    const std::vector<std::string> protectedPaths = Executor::lowercasedPaths(neverPaths);
    const std::vector<std::string> excludedPaths = Executor::lowercasedPaths(excluded);

    // A real clean is recorded as it runs, so it needs the history database before it touches
    // anything: the operation's row first, each item's row as soon as it is finished.
    std::optional<OperationStore::RunningOperation> recording;
    if (!request.dryRun) {
        OperationStore& store = requireStore();
        recording = storeCall([&] { return store.beginOperation(operationID, createdAt, actor, plan.id); });
    }

    // The loop holds no engine lock: progress queries and other requests are served between and
    // during items.
    std::vector<OperationItem> outcomes;
    std::optional<BMError> recordingFailure;
    for (const PlanItem& item : items) {
        const auto position = static_cast<std::int64_t>(outcomes.size());
        tracker->begin(item.id);
        const ItemAction action = Executor::action(item, request.mode, request.actionOverrides);
        const std::optional<std::string> reason =
            Executor::skipReason(item, protectedPaths, excludedPaths, running);

        if (recording && !reason && !item.docker && action == ItemAction::quarantine) {
            // Announced before the move with where it will be, so that a crash between the move and
            // its row cannot lose the item (the quarantine layout of Executor.h).
            const std::string itemFolder = m_executor.quarantineRoot + "/" + operationID + "/" + item.id;
            const std::string storedPath = item.scope == ItemScope::contents
                                               ? itemFolder
                                               : itemFolder + "/" + std::string(PathText::lastComponent(item.path));
            try {
                m_store->recordPendingItem(*recording, position, itemRecord(item, action, ItemStatus::done,
                                                                            std::nullopt, storedPath));
            } catch (const std::exception& failure) {
                recordingFailure = notRecorded(failure);
                break;
            }
        }

        const std::string id = item.id;
        const OperationItem outcome =
            m_executor.cleanItem(item, request, reason, operationID, m_cloudMover.get(),
                                 [tracker, id](std::int64_t bytes) { tracker->advance(id, bytes); });
        tracker->finish(outcome);
        outcomes.push_back(outcome);
        if (recording) {
            try {
                m_store->recordItem(*recording, position, outcome);
            } catch (const std::exception& failure) {
                recordingFailure = notRecorded(failure);
                break;
            }
        }
    }

    OperationSummary summary =
        OperationSummary::make(operationID, createdAt, actor, plan.id, request.dryRun, std::move(outcomes));
    if (request.dryRun) return summary;

    std::set<std::string> doneIDs;
    std::vector<std::string> changed;
    bool trashed = false;
    bool quarantined = false;
    for (const OperationItem& item : summary.items) {
        if (item.status != ItemStatus::done) continue;
        doneIDs.insert(item.itemID);
        if (!item.path.starts_with("docker:")) changed.push_back(item.path);
        trashed = trashed || item.action == ItemAction::trash;
        quarantined = quarantined || item.action == ItemAction::quarantine;
    }
    if (!doneIDs.empty()) {
        // The plan as it stands now, which another clean of it may have shrunk meanwhile; a plan that
        // has left the store (expired, pruned, replaced by a rescan) stays gone.
        const Lock lock(m_mutex);
        const auto stored = m_plans.find(plan.id);
        if (stored != m_plans.end()) {
            const CleanPlan& current = stored->second;
            std::vector<PlanItem> left;
            for (const PlanItem& item : current.items) {
                if (!doneIDs.contains(item.id)) left.push_back(item);
            }
            stored->second = CleanPlan::make(current.id, current.createdAt,
                                             m_clock().addingSeconds(m_configuration.planLifetime),
                                             current.durationSeconds, std::move(left), current.skipped);
        }
    }
    if (trashed) changed.push_back(m_home + "/.Trash");
    if (quarantined) changed.push_back(m_executor.quarantineRoot);
    if (!changed.empty()) noteUsageChanges(changed);

    try {
        m_store->finishOperation(summary);
    } catch (const std::exception& failure) {
        if (!recordingFailure) recordingFailure = notRecorded(failure);
    }
    if (recordingFailure) throw *recordingFailure;

    if (actor.kind != ClientKind::schedule) {
        const std::vector<DecisionEvent> events = decisions(request, plan, summary, actor.kind);
        if (!events.empty()) {
            try {
                m_store->record(events, summary.id, actor.kind);
            } catch (const std::exception&) {
                // Learning is a hint; a clean never fails for it.
            }
        }
    }
    return summary;
}

CleanProgress Engine::cleanProgress(const std::string& planID) {
    const Lock lock(m_mutex);
    const auto found = m_cleanTrackers.find(planID);
    if (found != m_cleanTrackers.end()) return found->second->snapshot();
    CleanProgress idle;
    idle.planID = planID;
    return idle;
}

std::vector<OperationSummary> Engine::history(std::int64_t limit) {
    OperationStore& store = requireStore();
    return storeCall([&] { return store.history(limit); });
}

OperationSummary Engine::operation(const std::string& id) {
    OperationStore& store = requireStore();
    std::optional<OperationSummary> found = storeCall([&] { return store.operation(id); });
    if (!found) throw BMError(BMErrorCode::operationNotFound, "Operation " + id + " not found");
    return std::move(*found);
}

}  // namespace tidora
