#pragma once
// An engine over a temporary home folder, with a clock the test moves, an in-memory history
// database (or none, or a file), no Docker program, and a way to put hand-made plans into its store.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "BMCoding/BMCoding.h"
#include "BMEngine/Engine.h"
#include "BMEngine/Rules/BuiltinRules.h"
#include "BMEngineTests/Execute/FixtureHome.h"
#include "SafetyGuard/SafetyPolicy.h"

namespace tidora {

// Failures show records as their JSON.
inline void PrintTo(const SkipNote& value, std::ostream* out) { *out << BMCoding::encoder(false).encode(value); }
inline void PrintTo(const OperationItem& value, std::ostream* out) { *out << BMCoding::encoder(false).encode(value); }
inline void PrintTo(const PlanItem& value, std::ostream* out) { *out << BMCoding::encoder(false).encode(value); }
inline void PrintTo(const CleanProgress& value, std::ostream* out) { *out << BMCoding::encoder(false).encode(value); }

// Reaches the plan store directly, so that tests can clean plans of exactly the items they need.
class EngineTestAccess {
public:
    static CleanPlan storePlan(Engine& engine, std::vector<PlanItem> items, std::vector<SkipNote> skipped = {}) {
        Engine::Lock lock(engine.m_mutex);
        return engine.storePlan(std::move(items), std::move(skipped), engine.m_clock(), lock);
    }
    static std::vector<PlanItem> applyCleaningSettings(std::vector<PlanItem> items, const CleaningSettings& settings) {
        return Engine::applyCleaningSettings(std::move(items), settings);
    }
    static std::vector<std::string> usageChanges(Engine& engine) {
        const Engine::Lock lock(engine.m_mutex);
        return engine.m_usageChanges;
    }
    static std::size_t planCount(Engine& engine) {
        const Engine::Lock lock(engine.m_mutex);
        return engine.m_plans.size();
    }
};

namespace testing {

// Every "now" of an engine under test; safe to read from any thread.
class FakeClock {
public:
    // A whole second, as the history database keeps dates to the millisecond.
    FakeClock() : m_micros(static_cast<std::int64_t>(std::floor(Date::now().secondsSince1970())) * 1'000'000) {}

    Date now() const { return Date::fromMicrosecondsSince1970(m_micros.load()); }
    void advance(double seconds) { m_micros += static_cast<std::int64_t>(std::llround(seconds * 1e6)); }
    Engine::Clock function() {
        return [this] { return now(); };
    }

private:
    std::atomic<std::int64_t> m_micros;
};

// A gate one thread waits at until another opens it.
class Gate {
public:
    void open() {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Gives up after a while, so that a fault makes a failure rather than a test that never ends.
    void wait() {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_open; })) {
            ADD_FAILURE() << "a gate was never opened";
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// A cloud drive whose upload reports 10 bytes and then waits until the test lets it finish.
class HeldCloud : public CloudMover {
public:
    Gate entered;
    Gate release;

    CloudMoveResult moveToCloud(const std::string& path, const CloudProgress& progress) override {
        CloudOffloadReceipt receipt{"held", FileFingerprint::of(path)};
        if (progress) progress(10);
        entered.open();
        release.wait();
        return receipt;
    }
};

enum class History { memory, file, none };

struct EngineHome : FixtureHome {
    FakeClock clock;
    std::shared_ptr<OperationStore> store;
    std::vector<CleaningRule> rules = BuiltinRules::all();
    std::set<std::string> running;
    Engine::AppLocator appLocator;
    std::optional<DockerFinder> docker;
    std::shared_ptr<CloudMover> cloud;

    explicit EngineHome(History history = History::memory) {
        if (history == History::memory) store = std::make_shared<OperationStore>();
        if (history == History::file) store = std::make_shared<OperationStore>(databasePath());
    }

    std::string databasePath() const { return (home() / "Library/Application Support/Tidora/tidora.sqlite").string(); }

    std::unique_ptr<Engine> engine() {
        return std::make_unique<Engine>(
            rules, SafetyGuard(SafetyPolicy::standard(home().string())), quarantine(), store,
            AppInventory({(home() / "Applications").string()}), appLocator, [this] { return running; }, nullptr,
            docker ? docker : std::optional<DockerFinder>(DockerFinder(home().string(), std::string())), nullptr,
            cloud, Engine::Configuration{}, clock.function());
    }

    // A plan item for a file or folder under the home folder, cleaned by default with `action`.
    PlanItem planItem(const std::string& relative, ItemAction action = ItemAction::quarantine,
                      Autonomy autonomy = Autonomy::auto_, std::int64_t size = 100) const {
        return item(relative, ItemScope::whole, autonomy, action, size);
    }
};

inline CleanRequest request(const std::string& planID, std::vector<std::string> ids, CleanMode mode = CleanMode::automatic,
                            bool dryRun = false, bool userConfirmed = false) {
    CleanRequest result;
    result.planID = planID;
    result.itemIDs = std::move(ids);
    result.mode = mode;
    result.dryRun = dryRun;
    result.userConfirmed = userConfirmed;
    return result;
}

inline const ClientInfo app{ClientKind::app, "Tidora", "0.1.0"};
inline const ClientInfo cli{ClientKind::cli, "tidora", "0.1.0"};

// Runs `call` and returns the BMError it throws (a default one when it throws none).
template <class Call>
BMError errorOf(Call call) {
    try {
        call();
    } catch (const BMError& error) {
        return error;
    }
    return BMError(BMErrorCode::internalError, "no error");
}

}  // namespace testing
}  // namespace tidora

namespace tidora::testing {

// The progress of a plan no clean runs on.
inline CleanProgress idle(const std::string& planID) {
    CleanProgress progress;
    progress.planID = planID;
    return progress;
}

inline bool isShortID(const std::string& id) {
    return id.size() == 10 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace tidora::testing
