/*
 * Holds plans in memory by short id, each with an expiry and a sequence number telling the order
 * of addition. `add` builds the plan outside the lock. Under the lock it removes any replaced
 * plan, prunes expired and surplus plans, then inserts. Ids of evicted plans are remembered until
 * their own expiry, so `plan` can tell "replaced by newer plans" from "not found". Every public
 * method takes `m_mutex`; `prune` expects it to be held already.
 */
#include "BMEngine/Plans/PlanStore.h"

#include <algorithm>
#include <utility>

#include "BMEngine/ShortID.h"
#include "BMProtocol/BMError.h"

namespace tidora {

PlanStore::PlanStore(double lifetime, int maxPlans, Clock clock)
    : m_lifetime(lifetime), m_maxPlans(maxPlans), m_clock(std::move(clock)) {}

CleanPlan PlanStore::add(std::vector<PlanItem> items, std::vector<SkipNote> skipped, Date startedAt,
                         const std::optional<std::string>& replacing) {
    // The plan and its copy are made, and the plans it pushes out freed, outside the lock: for
    // thousands of items that is long, and the lock is shared with every reader of plans.
    const Date now = m_clock();
    const std::string id = shortID();
    CleanPlan plan =
        CleanPlan::make(id, now, now.addingSeconds(m_lifetime), now.secondsSince(startedAt),
                        std::move(items), std::move(skipped));
    // One copy goes into the store, the other is returned to the caller.
    CleanPlan stored = plan;
    // Declared before the lock guard, so the dropped plans are destroyed after the lock is
    // released.
    std::vector<CleanPlan> dropped;
    const std::lock_guard lock(m_mutex);
    // A replaced plan is not recorded as evicted, so a later lookup of its id reports "not found".
    if (replacing) {
        if (const auto base = m_plans.find(*replacing); base != m_plans.end()) {
            dropped.push_back(std::move(base->second.plan));
            m_plans.erase(base);
        }
    }
    // `prune` stops below `m_maxPlans`, leaving room for the new plan: with a limit of 3 and 3
    // held, one is evicted, then the insert brings the count back to 3.
    prune(now, dropped);
    m_plans.insert_or_assign(id, Held{.plan = std::move(stored), .addition = m_additions++});
    return plan;
}

CleanPlan PlanStore::plan(const std::string& id) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_plans.find(id);
    if (found == m_plans.end()) {
        const auto evicted = std::ranges::find(m_evicted, id, &Evicted::id);
        // An eviction record only counts until the plan's own expiry; after that, the general "not
        // found" message is given.
        if (evicted != m_evicted.end() && evicted->expiresAt > m_clock()) {
            throw BMError(BMErrorCode::planNotFound,
                          "Plan " + id + " was replaced by newer plans (the agent keeps the " +
                              std::to_string(m_maxPlans) + " newest) \u2014 run a new scan.");
        }
        throw BMError(
            BMErrorCode::planNotFound,
            "Plan " + id +
                " not found. Plans live for 30 minutes in the agent \u2014 run a new scan.");
    }
    // Expired plans are removed lazily here. `find` returns a held plan whatever its expiry.
    if (found->second.plan.expiresAt > m_clock()) return found->second.plan;
    m_plans.erase(found);
    throw BMError(BMErrorCode::planExpired, "Plan " + id + " expired \u2014 run a new scan.");
}

std::optional<CleanPlan> PlanStore::find(const std::string& id) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_plans.find(id);
    if (found == m_plans.end()) return std::nullopt;
    return found->second.plan;
}

void PlanStore::removeItems(const std::string& id, const std::set<std::string>& itemIDs) {
    const std::lock_guard lock(m_mutex);
    const auto stored = m_plans.find(id);
    if (stored == m_plans.end()) return;
    const CleanPlan& current = stored->second.plan;
    std::vector<PlanItem> left;
    for (const PlanItem& item : current.items) {
        if (!itemIDs.contains(item.id)) left.push_back(item);
    }
    // The rebuilt plan keeps its id, creation date, duration and skip notes, but gets a new expiry
    // counted from now, so removing items extends its life.
    stored->second.plan =
        CleanPlan::make(current.id, current.createdAt, m_clock().addingSeconds(m_lifetime),
                        current.durationSeconds, std::move(left), current.skipped);
}

void PlanStore::remove(const std::string& id) {
    const std::lock_guard lock(m_mutex);
    m_plans.erase(id);
}

std::size_t PlanStore::count() const {
    const std::lock_guard lock(m_mutex);
    return m_plans.size();
}

void PlanStore::prune(Date now, std::vector<CleanPlan>& dropped) {
    // Stale eviction records go first, so only records still within their plan's lifetime are
    // kept.
    std::erase_if(m_evicted, [&](const Evicted& evicted) { return evicted.expiresAt <= now; });
    for (auto entry = m_plans.begin(); entry != m_plans.end();) {
        if (entry->second.plan.expiresAt > now) {
            ++entry;
            continue;
        }
        dropped.push_back(std::move(entry->second.plan));
        entry = m_plans.erase(entry);
    }
    // With `m_maxPlans` at 0 or below this empties the map; the emptiness check ends the loop.
    while (!m_plans.empty() && static_cast<std::int64_t>(m_plans.size()) >= m_maxPlans) {
        // Of plans made in the same instant, the one added first goes: the ids are random, so
        // their order says nothing about which plan is older.
        const auto oldest = std::ranges::min_element(m_plans, {}, [](const auto& entry) {
            return std::pair(entry.second.plan.createdAt, entry.second.addition);
        });
        m_evicted.push_back(
            Evicted{.id = oldest->first, .expiresAt = oldest->second.plan.expiresAt});
        // The record list is capped at `maxEvictedKept`; the oldest record falls off.
        if (m_evicted.size() > maxEvictedKept) m_evicted.pop_front();
        dropped.push_back(std::move(oldest->second.plan));
        m_plans.erase(oldest);
    }
}

}  // namespace tidora
