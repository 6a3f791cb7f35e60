#pragma once
// An engine over a temporary home folder, with a clock the test moves, an in-memory history
// database (or none, or a file), no Docker program, a recorded approval presenter, and a
// running-applications query that a test can hold.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BMCoding/BMCoding.h"
#include "BMEngine/Engine.h"
#include "BMEngine/Rules/BuiltinRules.h"
#include "BMEngineTests/Execute/FixtureHome.h"
#include "BMEngineTests/TestSupport.h"
#include "BMProtocol/BMError.h"
#include "SafetyGuard/SafetyPolicy.h"

namespace tidora {

// Failures show records as their JSON.
inline void PrintTo(const SkipNote& value, std::ostream* out) {
    *out << BMCoding::encoder(false).encode(value);
}
inline void PrintTo(const OperationItem& value, std::ostream* out) {
    *out << BMCoding::encoder(false).encode(value);
}
inline void PrintTo(const PlanItem& value, std::ostream* out) {
    *out << BMCoding::encoder(false).encode(value);
}
inline void PrintTo(const CleanProgress& value, std::ostream* out) {
    *out << BMCoding::encoder(false).encode(value);
}
inline void PrintTo(const PurgeStatus& value, std::ostream* out) {
    *out << BMCoding::encoder(false).encode(value);
}
inline void PrintTo(const ScheduleStatus& value, std::ostream* out) {
    *out << BMCoding::encoder(false).encode(value);
}
inline void PrintTo(const ApprovalRequest& value, std::ostream* out) {
    *out << BMCoding::encoder(false).encode(value);
}

namespace testing {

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
    // The engine's cloud service, when a test gives it one.
    std::shared_ptr<CloudService> cloudService;
    DiskUsageCache::Builder buildUsageIndex;
    Engine::CheckpointObserver checkpoint;

    explicit EngineHome(History history = History::memory) {
        if (history == History::memory) store = std::make_shared<OperationStore>();
        if (history == History::file) store = std::make_shared<OperationStore>(databasePath());
    }

    std::string databasePath() const {
        return (home() / "Library/Application Support/Tidora/tidora.sqlite").string();
    }

    std::unique_ptr<Engine> engine(Engine::Configuration configuration = {}) {
        return std::make_unique<Engine>(Engine::Services{
            .rules = rules,
            .safety = SafetyGuard(SafetyPolicy::standard(home().string())),
            .quarantineRoot = quarantine(),
            .store = store,
            .inventory = AppInventory({(home() / "Applications").string()}),
            .appLocator = appLocator,
            .runningApps = [this] { return runningQuery(); },
            .presentApproval =
                [this](const std::string& id) {
                    const std::lock_guard lock(m_presentedMutex);
                    m_presented.push_back(id);
                },
            .docker =
                docker ? docker
                       : std::optional<DockerFinder>(DockerFinder(home().string(), std::string())),
            .cloud = cloudService,
            .cloudMover = cloud,
            .configuration = configuration,
            .clock = clock.function(),
            .buildUsageIndex = buildUsageIndex,
            .checkpoint = checkpoint,
        });
    }

    // Stores a plan of exactly these items, as a scan made now would.
    CleanPlan storePlan(Engine& engine, std::vector<PlanItem> items) const {
        return engine.plans().add(std::move(items), {}, clock.now());
    }

    // A plan item for a file or folder under the home folder, cleaned by default with `action`.
    PlanItem planItem(const std::string& relative, ItemAction action = ItemAction::quarantine,
                      Autonomy autonomy = Autonomy::auto_, std::int64_t size = 100) const {
        return item(relative, ItemScope::whole, autonomy, action, size);
    }

    // The ids of the approval requests shown to the user, in order.
    std::vector<std::string> presentedIDs() {
        const std::lock_guard lock(m_presentedMutex);
        return m_presented;
    }

    // The next running-applications query opens runningQueryEntered and waits until the returned
    // gate is opened.
    std::shared_ptr<Gate> holdNextRunningQuery() {
        const std::lock_guard lock(m_queryMutex);
        m_holdRunningQuery = std::make_shared<Gate>();
        return m_holdRunningQuery;
    }
    Gate runningQueryEntered;

private:
    std::set<std::string> runningQuery() {
        std::shared_ptr<Gate> hold;
        {
            const std::lock_guard lock(m_queryMutex);
            hold = std::exchange(m_holdRunningQuery, nullptr);
        }
        if (hold) {
            runningQueryEntered.open();
            hold->wait();
        }
        return running;
    }

    std::mutex m_presentedMutex;
    std::vector<std::string> m_presented;
    std::mutex m_queryMutex;
    std::shared_ptr<Gate> m_holdRunningQuery;
};

inline CleanRequest request(const std::string& planID, std::vector<std::string> ids,
                            CleanMode mode = CleanMode::automatic, bool dryRun = false,
                            bool userConfirmed = false) {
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

// The progress of a plan no clean runs on.
inline CleanProgress idle(const std::string& planID) {
    CleanProgress progress;
    progress.planID = planID;
    return progress;
}

inline bool isShortID(const std::string& id) {
    return id.size() == 10 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Quarantines cache files of the given sizes (named by `prefix` and their position) with one real
// clean through the engine, at the clock's time; returns the operation.
inline OperationSummary quarantineFiles(EngineHome& home, Engine& engine, const std::string& prefix,
                                        const std::vector<std::int64_t>& sizes) {
    std::vector<PlanItem> items;
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string relative = "Library/Caches/" + prefix + std::to_string(i);
        home.file(relative + "/data", 10);
        items.push_back(home.planItem(relative, ItemAction::quarantine, Autonomy::auto_, sizes[i]));
        ids.push_back(items.back().id);
    }
    const CleanPlan plan = home.storePlan(engine, items);
    return engine.cleaning().clean(request(plan.id, ids), app);
}

inline std::vector<QuarantineReference> references(const OperationSummary& operation) {
    std::vector<QuarantineReference> result;
    for (const OperationItem& item : operation.items) result.push_back({operation.id, item.itemID});
    return result;
}

inline std::vector<std::string> pathsOf(const std::vector<QuarantinedItem>& items) {
    std::vector<std::string> result;
    for (const QuarantinedItem& item : items) result.push_back(item.path);
    return result;
}

// A Docker program that refuses every removal with `error`.
inline DockerFinder refusingDocker(const std::string& home, const std::string& error) {
    return DockerFinder(home, std::string("/usr/bin/docker"),
                        [error](const std::string&, const std::vector<std::string>&) {
                            return DockerFinder::RunResult{1, "", error};
                        });
}

}  // namespace testing
}  // namespace tidora
