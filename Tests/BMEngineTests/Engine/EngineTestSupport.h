#pragma once
// An engine over a temporary home folder, with a clock the test moves, an in-memory history
// database (or none, or a file), no Docker program, a recorded approval presenter, and a
// running-applications query that a test can hold.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <iosfwd>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BMEngine/Engine.h"
#include "BMEngine/Rules/BuiltinRules.h"
#include "BMEngineTests/Execute/FixtureHome.h"
#include "BMEngineTests/TestSupport.h"
#include "BMProtocol/BMError.h"
#include "SafetyGuard/SafetyPolicy.h"

namespace tidora {

// Failures show records as their JSON.
void PrintTo(const SkipNote& value, std::ostream* out);
void PrintTo(const OperationItem& value, std::ostream* out);
void PrintTo(const PlanItem& value, std::ostream* out);
void PrintTo(const CleanProgress& value, std::ostream* out);
void PrintTo(const PurgeStatus& value, std::ostream* out);
void PrintTo(const ScheduleStatus& value, std::ostream* out);
void PrintTo(const ApprovalRequest& value, std::ostream* out);

namespace testing {

// A cloud drive whose upload reports 10 bytes and then waits until the test lets it finish.
class HeldCloud : public CloudMover {
public:
    Gate entered;
    Gate release;

    CloudMoveResult moveToCloud(const std::string& path, const CloudProgress& progress) override;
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

    explicit EngineHome(History history = History::memory);
    ~EngineHome();

    std::string databasePath() const;

    std::unique_ptr<Engine> engine(Engine::Configuration configuration = {});

    // Stores a plan of exactly these items, as a scan made now would.
    CleanPlan storePlan(Engine& engine, std::vector<PlanItem> items) const;

    // A plan item for a file or folder under the home folder, cleaned by default with `action`.
    PlanItem planItem(const std::string& relative, ItemAction action = ItemAction::quarantine,
                      Autonomy autonomy = Autonomy::auto_, std::int64_t size = 100) const;

    // The ids of the approval requests shown to the user, in order.
    std::vector<std::string> presentedIDs();

    // The next running-applications query opens runningQueryEntered and waits until the returned
    // gate is opened.
    std::shared_ptr<Gate> holdNextRunningQuery();
    Gate runningQueryEntered;

private:
    std::set<std::string> runningQuery();

    std::mutex m_presentedMutex;
    std::vector<std::string> m_presented;
    std::mutex m_queryMutex;
    std::shared_ptr<Gate> m_holdRunningQuery;
};

CleanRequest request(const std::string& planID, std::vector<std::string> ids,
                     CleanMode mode = CleanMode::automatic, bool dryRun = false,
                     bool userConfirmed = false);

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
CleanProgress idle(const std::string& planID);

bool isShortID(const std::string& id);

// Quarantines cache files of the given sizes (named by `prefix` and their position) with one real
// clean through the engine, at the clock's time; returns the operation.
OperationSummary quarantineFiles(EngineHome& home, Engine& engine, const std::string& prefix,
                                 const std::vector<std::int64_t>& sizes);

std::vector<QuarantineReference> references(const OperationSummary& operation);

std::vector<std::string> pathsOf(const std::vector<QuarantinedItem>& items);

// A Docker program that refuses every removal with `error`.
DockerFinder refusingDocker(const std::string& home, const std::string& error);

}  // namespace testing
}  // namespace tidora
