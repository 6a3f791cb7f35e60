#pragma once
// The plans the agent holds: those of scans, uninstall requests and offload requests, each under a
// short id, for a fixed lifetime, at most a fixed number at once. The engine owns one; cleans
// shrink a plan by what they cleaned, the automatic clean drops its own plan when it ends.
//
// Threading: every call may come from any thread; one lock of its own guards the plans, never held
// while calling out (other than to the clock). add() makes and copies its plan, and frees the
// plans it pushes out, outside the lock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BMCoding/Date.h"
#include "BMProtocol/CleanPlan.h"

namespace tidora {

class PlanStore {
public:
    using Clock = std::function<Date()>;

    // `lifetime`: seconds a plan stays usable after it was stored; `maxPlans`: most plans held.
    PlanStore(double lifetime, int maxPlans, Clock clock);
    PlanStore(const PlanStore&) = delete;
    PlanStore& operator=(const PlanStore&) = delete;

    // Stores a new plan made now of the items and notes, under a fresh id, expiring `lifetime`
    // from now, its duration counted from startedAt. Expired plans go first, then the oldest ones
    // until there is room. `replacing`, when given, is dropped in the same step (a rescan's base).
    CleanPlan add(std::vector<PlanItem> items, std::vector<SkipNote> skipped, Date startedAt,
                  const std::optional<std::string>& replacing = std::nullopt);

    // The plan, while its expiry lies after now. Throws BMError plan_expired "Plan <id> expired —
    // run a new scan." (and forgets the plan) or plan_not_found: "Plan <id> was replaced by newer
    // plans (the agent keeps the <maxPlans> newest) — run a new scan." for a plan evicted to make
    // room before its expiry came, until that expiry (however many plans were evicted since, up to
    // maxEvictedKept), else "Plan <id> not found. Plans live for 30 minutes in the agent — run a new
    // scan.".
    CleanPlan plan(const std::string& id);
    // The plan as stored, expired or not; absent when it has left the store.
    std::optional<CleanPlan> find(const std::string& id) const;

    // Takes cleaned items out of a plan, which then lives `lifetime` from now; its totals are
    // worked out again. A plan that has left the store stays gone.
    void removeItems(const std::string& id, const std::set<std::string>& itemIDs);
    void remove(const std::string& id);
    std::size_t count() const;

private:
    // Drops expired plans, then the oldest (earliest createdAt, then first added) until there is
    // room for one more; what it drops goes into `dropped`, to be freed once the lock is let go.
    void prune(Date now, std::vector<CleanPlan>& dropped);

    const double m_lifetime;
    const int m_maxPlans;
    const Clock m_clock;
    mutable std::mutex m_mutex;
    // A stored plan and its place in the order of addition, which breaks ties of createdAt.
    struct Held {
        CleanPlan plan;
        std::uint64_t addition;
    };
    std::map<std::string, Held> m_plans;
    std::uint64_t m_additions = 0;
    // A plan evicted to make room, remembered until it would have expired: until then "replaced"
    // is the truth about it, afterwards "not found" is.
    struct Evicted {
        std::string id;
        Date expiresAt;
    };
    // The plans evicted, oldest eviction first, none past its expiry (as of the last eviction),
    // at most maxEvictedKept.
    std::deque<Evicted> m_evicted;

public:
    // Evicted plans remembered at most: a fixed bound on the memory they take, far beyond what
    // scans made by hand or by an assistant produce within a plan's lifetime.
    static constexpr std::size_t maxEvictedKept = 10'000;
};

}  // namespace tidora
