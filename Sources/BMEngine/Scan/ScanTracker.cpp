/*
 * Tracks each category's step in a Steps block that several trackers may share through follow.
 * Every report goes through report(): it moves a waiting step to running, applies the change, and
 * marks the step done once it is listed, its search (if any) is finished, and its measured count
 * has reached its total. finish forces every step to done and records the plan id or error.
 * snapshot copies the steps in construction order and averages their per-step fractions.
 */
#include "BMEngine/Scan/ScanTracker.h"

#include <algorithm>
#include <mutex>

#include "BMCoding/Unicode.h"
#include "BMProtocol/ByteSum.h"

namespace tidora {

ScanTracker::ScanTracker(std::string id, std::vector<CleanCategory> categories,
                         std::set<CleanCategory> searched, Date startedAt, Clock clock)
    : m_id(std::move(id)),
      m_startedAt(startedAt),
      m_order(std::move(categories)),
      m_clock(std::move(clock)),
      m_steps(std::make_shared<Steps>()) {
    // Each category starts as a waiting step from Step::make, flagged as searched if it is in
    // `searched`.
    for (const CleanCategory category : m_order) {
        State state;
        state.step = ScanProgress::Step::make(category);
        state.searched = searched.contains(category);
        m_steps->states.emplace(category, state);
    }
}

// Copies the shared pointer under m_lock. A report can then lock only the steps and keep them
// alive even if follow swaps them at the same moment.
std::shared_ptr<ScanTracker::Steps> ScanTracker::steps() const {
    const std::lock_guard guard(m_lock);
    return m_steps;
}

// The walk's lock and this tracker's lock are taken one after the other, never together, so two
// trackers' locks are never nested.
void ScanTracker::follow(const ScanTracker& walk) {
    std::shared_ptr<Steps> shared = walk.steps();
    const std::lock_guard guard(m_lock);
    m_steps = std::move(shared);
}

template <class Change>
void ScanTracker::report(CleanCategory category, Change change) {
    const Date now = m_clock();
    const std::shared_ptr<Steps> steps = this->steps();
    const std::lock_guard guard(steps->lock);
    const auto found = steps->states.find(category);
    // The clock has already been read by this point, but an unknown category changes nothing.
    if (found == steps->states.end()) return;
    State& state = found->second;
    ScanProgress::Step& step = state.step;
    // The first report of any kind starts the step and stamps its start time.
    if (step.status == ScanProgress::Status::waiting) {
        step.status = ScanProgress::Status::running;
        step.startedAt = now;
    }
    change(state);
    // For an unsearched step listed with a total of 4, the fourth measured report marks it done. A
    // step listed with a total of 0 is done at that listed report.
    if (state.listed && (!state.searched || state.searchDone) &&
        step.measuredItems >= step.totalItems && step.status != ScanProgress::Status::done) {
        step.status = ScanProgress::Status::done;
        step.finishedAt = now;
        step.currentPath.reset();
    }
}

namespace {

// Progress travels as JSON, which cannot carry a name that is not UTF-8: such a path leaves the
// last one shown in place.
void show(ScanProgress::Step& step, const std::string& path) {
    if (Unicode::isValidUTF8(path)) step.currentPath = path;
}

}  // namespace

void ScanTracker::searching(CleanCategory category, const std::string& what) {
    report(category, [&](State& state) { show(state.step, what); });
}

void ScanTracker::searchFinished(CleanCategory category) {
    report(category, [](State& state) { state.searchDone = true; });
}

// A category with no count is still marked listed with 0 added, so it can still complete.
void ScanTracker::listed(const std::map<CleanCategory, std::int64_t>& counts,
                         const std::set<CleanCategory>& categories) {
    for (const CleanCategory category : categories) {
        const auto count = counts.find(category);
        const std::int64_t added = count == counts.end() ? 0 : count->second;
        report(category, [&](State& state) {
            state.listed = true;
            state.step.totalItems += added;
        });
    }
}

void ScanTracker::measuring(CleanCategory category, const std::string& path) {
    report(category, [&](State& state) { show(state.step, path); });
}

// Dropped candidates still count as measured, which advances completion; only kept items add to
// the found count and bytes.
void ScanTracker::measured(CleanCategory category, const std::optional<PlanItem>& item) {
    report(category, [&](State& state) {
        ++state.step.measuredItems;
        if (item) {
            ++state.step.foundItems;
            state.step.foundBytes = addBytes(state.step.foundBytes, item->sizeBytes);
        }
    });
}

void ScanTracker::found(CleanCategory category, const std::vector<PlanItem>& items) {
    report(category, [&](State& state) {
        state.step.foundItems += static_cast<std::int64_t>(items.size());
        for (const PlanItem& item : items)
            state.step.foundBytes = addBytes(state.step.foundBytes, item.sizeBytes);
    });
}

// Locks the tracker and then its steps, the same order snapshot uses. at() relies on every
// category having been emplaced by the constructor.
void ScanTracker::finish(std::optional<std::string> planID, std::optional<std::string> error) {
    const Date now = m_clock();
    const std::lock_guard guard(m_lock);
    const std::lock_guard stepsGuard(m_steps->lock);
    m_planID = std::move(planID);
    m_error = std::move(error);
    m_finished = true;
    for (const CleanCategory category : m_order) {
        ScanProgress::Step& step = m_steps->states.at(category).step;
        // Steps already done keep their original finish time.
        if (step.status == ScanProgress::Status::done) continue;
        step.status = ScanProgress::Status::done;
        step.finishedAt = now;
        step.currentPath.reset();
    }
}

// A searched step shows 0.2 while searching, 0.5 until its items are listed, then 0.5 plus half
// its measured share; 3 of 4 measured gives 0.875. An unsearched step that is not yet listed shows
// 0.05.
double ScanTracker::fraction(const State& state) {
    const ScanProgress::Step& step = state.step;
    switch (step.status) {
    case ScanProgress::Status::waiting: return 0;
    case ScanProgress::Status::done: return 1;
    case ScanProgress::Status::running: break;
    }
    // Guards against division by zero when nothing has been listed.
    const double measuredShare = step.totalItems >= 1 ? static_cast<double>(step.measuredItems) /
                                                            static_cast<double>(step.totalItems)
                                                      : 0;
    if (state.searched) {
        if (!state.searchDone) return 0.2;
        if (!state.listed || step.totalItems < 1) return 0.5;
        return 0.5 + 0.5 * measuredShare;
    }
    if (!state.listed) return 0.05;
    return measuredShare;
}

ScanProgress ScanTracker::snapshot() const {
    const Date now = m_clock();
    const std::lock_guard guard(m_lock);
    const std::lock_guard stepsGuard(m_steps->lock);
    ScanProgress progress;
    progress.scanID = m_id;
    progress.startedAt = m_startedAt;
    progress.updatedAt = now;
    double fractions = 0;
    for (const CleanCategory category : m_order) {
        const auto found = m_steps->states.find(category);
        if (found == m_steps->states.end()) continue;
        progress.steps.push_back(found->second.step);
        progress.foundBytes = addBytes(progress.foundBytes, found->second.step.foundBytes);
        progress.foundItems += found->second.step.foundItems;
        fractions += fraction(found->second);
    }
    progress.finished = m_finished;
    progress.planID = m_planID;
    progress.error = m_error;
    if (!progress.steps.empty()) {
        // Steps at 1, 1 and 0.875 average to about 0.958. A scan that has not finished shows at
        // most 0.99, even when every step is done.
        const double cap = m_finished ? 1.0 : 0.99;
        progress.fractionComplete =
            std::min(fractions / static_cast<double>(progress.steps.size()), cap);
    }
    return progress;
}

}  // namespace tidora
