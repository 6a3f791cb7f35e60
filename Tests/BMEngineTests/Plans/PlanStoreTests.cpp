// The plan store: ids, expiry, eviction of the oldest plan, the rescan's replacement and the
// shrinking of a plan by what a clean took.

#include "BMEngine/Plans/PlanStore.h"

#include <gtest/gtest.h>

#include "BMEngineTests/TestSupport.h"
#include "BMProtocol/BMError.h"

namespace tidora {
namespace {

using testing::cacheItem;
using testing::FakeClock;

// The error `plan` throws for the id; a default one when it answers.
BMError lookUpError(PlanStore& plans, const std::string& id) {
    try {
        plans.plan(id);
    } catch (const BMError& error) {
        return error;
    }
    return BMError(BMErrorCode::internalError, "answered");
}

// What `plan` says of a plan evicted to make room, and of one it no longer knows.
BMError replacedError(const std::string& id) {
    return BMError(BMErrorCode::planNotFound,
                   "Plan " + id +
                       " was replaced by newer plans (the agent keeps the 10 newest) "
                       "\u2014 run a new scan.");
}
BMError notFoundError(const std::string& id) {
    return BMError(
        BMErrorCode::planNotFound,
        "Plan " + id + " not found. Plans live for 30 minutes in the agent \u2014 run a new scan.");
}

struct Store {
    FakeClock clock;
    PlanStore plans{1'800, 10, clock.function()};
};

TEST(PlanStore, APlanLivesUntilItsExpiryAndIsThenForgotten) {
    Store store;
    const Date started = store.clock.now();
    store.clock.advance(2);
    const CleanPlan plan = store.plans.add({cacheItem("a", 100)}, {SkipNote{"/x", "why"}}, started);
    EXPECT_EQ(plan.createdAt, store.clock.now());
    EXPECT_EQ(plan.expiresAt, store.clock.now().addingSeconds(1'800));
    EXPECT_EQ(plan.durationSeconds, 2);
    EXPECT_EQ(plan.totalBytes, 100);
    EXPECT_EQ(plan.id.size(), 10u);
    EXPECT_EQ(plan.id.find_first_not_of("0123456789abcdef"), std::string::npos) << plan.id;

    store.clock.advance(1'799);
    EXPECT_EQ(store.plans.plan(plan.id), plan);
    store.clock.advance(1);
    EXPECT_EQ(store.plans.find(plan.id), plan) << "an expired plan is still found as stored";
    EXPECT_EQ(
        lookUpError(store.plans, plan.id),
        BMError(BMErrorCode::planExpired, "Plan " + plan.id + " expired \u2014 run a new scan."));
    EXPECT_EQ(lookUpError(store.plans, plan.id), notFoundError(plan.id));
    EXPECT_EQ(store.plans.find(plan.id), std::nullopt);
}

TEST(PlanStore, TheEleventhPlanEvictsTheOldestAndExpiredOnesGoFirst) {
    Store store;
    std::vector<std::string> ids;
    for (int n = 0; n < 10; ++n) {
        ids.push_back(store.plans.add({}, {}, store.clock.now()).id);
        store.clock.advance(1);
    }
    const std::string eleventh = store.plans.add({}, {}, store.clock.now()).id;
    EXPECT_EQ(store.plans.count(), 10u);
    // Seconds old, it did not run out of time: the message says what became of it.
    EXPECT_EQ(lookUpError(store.plans, ids.front()), replacedError(ids.front()));
    EXPECT_NO_THROW(store.plans.plan(ids[1]));
    EXPECT_NO_THROW(store.plans.plan(eleventh));

    // Once they have all expired, the next plan is alone.
    store.clock.advance(1'800);
    store.plans.add({}, {}, store.clock.now());
    EXPECT_EQ(store.plans.count(), 1u);
}

TEST(PlanStore, AnEvictedPlanIsSaidReplacedUntilItWouldHaveExpired) {
    Store store;
    // Many times what the store holds, all made in one instant: they go in the order they came,
    // whatever their random ids, and the last ten stay.
    std::vector<std::string> ids;
    for (int n = 0; n < 151; ++n) ids.push_back(store.plans.add({}, {}, store.clock.now()).id);
    for (std::size_t n = 0; n < ids.size(); ++n) {
        EXPECT_EQ(store.plans.find(ids[n]).has_value(), n >= 141) << "plan " << n;
    }
    const std::string& first = ids.front();
    EXPECT_EQ(lookUpError(store.plans, first), replacedError(first));
    EXPECT_EQ(lookUpError(store.plans, ids[140]), replacedError(ids[140]));
    store.clock.advance(1'799);
    EXPECT_EQ(lookUpError(store.plans, first), replacedError(first));
    // By now it would have expired anyway.
    store.clock.advance(1);
    EXPECT_EQ(lookUpError(store.plans, first), notFoundError(first));
}

TEST(PlanStore, ARescanReplacesItsBasePlan) {
    Store store;
    const CleanPlan base = store.plans.add({cacheItem("a")}, {}, store.clock.now());
    const CleanPlan other = store.plans.add({cacheItem("b")}, {}, store.clock.now());
    const CleanPlan rescan = store.plans.add({cacheItem("c")}, {}, store.clock.now(), base.id);
    EXPECT_EQ(store.plans.find(base.id), std::nullopt);
    EXPECT_EQ(store.plans.find(other.id), other);
    EXPECT_EQ(store.plans.find(rescan.id), rescan);
    EXPECT_EQ(store.plans.count(), 2u);
}

TEST(PlanStore, CleanedItemsLeaveThePlanWhichLivesOnFromThen) {
    Store store;
    const CleanPlan plan = store.plans.add(
        {cacheItem("a", 100), cacheItem("b", 200), cacheItem("c", 300)}, {}, store.clock.now());
    store.clock.advance(60);
    store.plans.removeItems(plan.id, {"a", "c", "unknown"});
    const CleanPlan after = store.plans.plan(plan.id);
    ASSERT_EQ(after.items.size(), 1u);
    EXPECT_EQ(after.items[0].id, "b");
    EXPECT_EQ(after.totalBytes, 200);
    EXPECT_EQ(after.createdAt, plan.createdAt);
    EXPECT_EQ(after.expiresAt, store.clock.now().addingSeconds(1'800));

    // A plan that has left the store stays gone.
    store.plans.remove(plan.id);
    store.plans.removeItems(plan.id, {"b"});
    EXPECT_EQ(store.plans.count(), 0u);
}

}  // namespace
}  // namespace tidora
