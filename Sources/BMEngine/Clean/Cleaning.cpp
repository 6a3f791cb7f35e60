// The clean itself and the history reads. The client policy is in CleaningClients.cpp, undo in
// CleaningUndo.cpp.

#include "BMEngine/Clean/Cleaning.h"

#include <set>
#include <utility>

#include "BMEngine/ShortID.h"
#include "BMEngine/Store/StoreCalls.h"
#include "BMProtocol/BMError.h"

namespace tidora {

namespace {

BMError notRecorded(const std::exception& failure) {
    return BMError(BMErrorCode::storageUnavailable,
                   std::string("Cleaned, but could not record history: ") + failure.what());
}

// The history side of one real clean, once its operation's row is written: each item announced
// right before it is moved or deleted, and each outcome as soon as the item is finished.
// The first failure stops the clean; it is thrown once the totals are written.
class Recording {
public:
    Recording(OperationStore& store, OperationStore::RunningOperation operation)
        : m_store(store), m_operation(std::move(operation)) {}

    Executor::Next pending(std::size_t position, const OperationItem& item) {
        return write([&] {
            m_store.recordPendingItem(m_operation, static_cast<std::int64_t>(position), item);
        });
    }
    Executor::Next finished(std::size_t position, const OperationItem& item) {
        return write(
            [&] { m_store.recordItem(m_operation, static_cast<std::int64_t>(position), item); });
    }
    // Writes the totals, then throws the first failure, of the items or of the totals.
    void finish(const OperationSummary& summary) {
        try {
            m_store.finishOperation(summary);
        } catch (const std::exception& failure) {
            if (!m_failure) m_failure = notRecorded(failure);
        }
        if (m_failure) throw *m_failure;
    }

private:
    template <class Write>
    Executor::Next write(Write write) {
        try {
            write();
            return Executor::Next::proceed;
        } catch (const std::exception& failure) {
            m_failure = notRecorded(failure);
            return Executor::Next::stop;
        }
    }

    OperationStore& m_store;
    const OperationStore::RunningOperation m_operation;
    std::optional<BMError> m_failure;
};

// The plan's items the request names, in plan order: what the clean's progress counts.
std::vector<PlanItem> requestedItems(const CleanPlan& plan, const CleanRequest& request) {
    const std::set<std::string> requested(request.itemIDs.begin(), request.itemIDs.end());
    std::vector<PlanItem> chosen;
    for (const PlanItem& item : plan.items) {
        if (requested.contains(item.id)) chosen.push_back(item);
    }
    return chosen;
}

}  // namespace

Cleaning::Cleaning(Collaborators collaborators) : m_with(std::move(collaborators)) {}

OperationSummary Cleaning::clean(const CleanRequest& request, const ClientInfo& actor) {
    return clean(m_with.plans.plan(request.planID), request, actor);
}

OperationSummary Cleaning::clean(const CleanPlan& plan, const CleanRequest& request,
                                 const ClientInfo& actor) {
    Executor::Run run{.operationID = shortID(),
                      .running = m_with.runningApps(),
                      .userProtected = m_with.rules.neverRulePaths(),
                      .excluded = m_with.settings.cleaningSettings().excludedFolders,
                      .cloud = m_with.cloudMover};
    const auto tracker =
        std::make_shared<CleanTracker>(plan.id, requestedItems(plan, request), m_with.clock());
    const CleanTrackers::Registration registration = m_trackers.track(plan.id, tracker);
    run.tracker = tracker.get();
    const Date createdAt = m_with.clock();
    const std::vector<PlanItem> selection = Executor::validate(request, plan);

    // A real clean is recorded as it runs, so it needs the history database before it touches
    // anything: the operation's row first, then each item's row as the loop's hooks pass it.
    std::optional<Recording> recording;
    if (!request.dryRun) {
        OperationStore& store = StoreCalls::require(m_with.store);
        recording.emplace(store, StoreCalls::run([&] {
                              return store.beginOperation(run.operationID, createdAt, actor,
                                                          plan.id);
                          }));
        run.beforeMove = [&](std::size_t position, const OperationItem& pending) {
            const Executor::Next next = recording->pending(position, pending);
            m_with.checkpoint(Checkpoint::itemAnnounced);
            return next;
        };
        run.partlyRemoved = [&] { m_with.checkpoint(Checkpoint::itemPartlyRemoved); };
        run.afterItem = [&](std::size_t position, const OperationItem& outcome) {
            m_with.checkpoint(Checkpoint::itemFinished);
            return recording->finished(position, outcome);
        };
    }

    // The loop holds no lock: progress queries and other requests are served between and during
    // items.
    const OperationSummary summary =
        OperationSummary::make(run.operationID, createdAt, actor, plan.id, request.dryRun,
                               m_with.executor.execute(request, selection, run));
    if (!recording) return summary;
    noteCleaned(plan.id, summary);
    recording->finish(summary);
    learnFrom(request, plan, summary, actor);
    return summary;
}

void Cleaning::noteCleaned(const std::string& planID, const OperationSummary& summary) {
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
    // The plan as it stands now, which another clean of it may have shrunk meanwhile; a plan that
    // has left the store (expired, pruned, replaced by a rescan) stays gone.
    if (!doneIDs.empty()) m_with.plans.removeItems(planID, doneIDs);
    if (trashed) changed.push_back(m_with.executor.trashFolder());
    if (quarantined) changed.push_back(m_with.executor.quarantineRoot);
    if (!changed.empty()) m_with.usage.noteChanges(changed);
}

void Cleaning::learnFrom(const CleanRequest& request, const CleanPlan& plan,
                         const OperationSummary& summary, const ClientInfo& actor) {
    if (actor.kind == ClientKind::schedule) return;
    const std::vector<DecisionEvent> events =
        m_with.learning.decisions(request, plan, summary, actor.kind, m_with.clock());
    if (events.empty()) return;
    try {
        m_with.store->record(events, summary.id, actor.kind);
    } catch (const std::exception&) {
        // Learning is a hint; a clean never fails for it.
    }
}

CleanProgress Cleaning::cleanProgress(const std::string& planID) const {
    return m_trackers.progress(planID);
}

std::vector<OperationSummary> Cleaning::history(std::int64_t limit) const {
    OperationStore& store = StoreCalls::require(m_with.store);
    return StoreCalls::run([&] { return store.history(limit); });
}

OperationSummary Cleaning::operation(const std::string& id) const {
    OperationStore& store = StoreCalls::require(m_with.store);
    std::optional<OperationSummary> found = StoreCalls::run([&] { return store.operation(id); });
    if (!found) throw BMError(BMErrorCode::operationNotFound, "Operation " + id + " not found");
    return std::move(*found);
}

std::optional<std::string> Cleaning::historyProblem() const {
    if (!m_with.store) return "History database is unavailable";
    return m_with.store->recordingProblem();
}

}  // namespace tidora
