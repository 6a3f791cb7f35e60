/*
 * Builds the shared test fixture. The PrintTo overloads, in tidora's namespace where googletest's
 * lookup finds them, print records as encoded text through BMCoding. EngineHome creates a store as
 * its History asks and then builds Engines wired to its own public fields. The lambdas capture
 * this, so the fixture must outlive each engine it makes. A running-applications query can be held
 * by a one-shot gate so a test can act while a clean is in progress. Free helpers build clean
 * requests, quarantine files through one real clean, and make a Docker finder whose commands all
 * fail.
 */
#include "BMEngineTests/Engine/EngineTestSupport.h"

#include <ostream>

#include "BMCoding/BMCoding.h"

namespace tidora {

void PrintTo(const SkipNote& value, std::ostream* out) {
    *out << BMCoding::encoder(false).encode(value);
}
void PrintTo(const OperationItem& value, std::ostream* out) {
    *out << BMCoding::encoder(false).encode(value);
}
void PrintTo(const PlanItem& value, std::ostream* out) {
    *out << BMCoding::encoder(false).encode(value);
}
void PrintTo(const CleanProgress& value, std::ostream* out) {
    *out << BMCoding::encoder(false).encode(value);
}
void PrintTo(const PurgeStatus& value, std::ostream* out) {
    *out << BMCoding::encoder(false).encode(value);
}
void PrintTo(const ScheduleStatus& value, std::ostream* out) {
    *out << BMCoding::encoder(false).encode(value);
}
void PrintTo(const ApprovalRequest& value, std::ostream* out) {
    *out << BMCoding::encoder(false).encode(value);
}

namespace testing {

// The fingerprint is taken before blocking. The progress callback, when given, gets 10. Opening
// entered tells the test the upload has started, and the call then waits until the test opens
// release.
CloudMoveResult HeldCloud::moveToCloud(const std::string& path, const CloudProgress& progress) {
    CloudOffloadReceipt receipt{"held", FileFingerprint::of(path)};
    if (progress) progress(10);
    entered.open();
    release.wait();
    return receipt;
}

// History::none leaves store null. memory makes a store with no path, and file opens the database
// under the home folder.
EngineHome::EngineHome(History history) {
    if (history == History::memory) store = std::make_shared<OperationStore>();
    if (history == History::file) store = std::make_shared<OperationStore>(databasePath());
}

EngineHome::~EngineHome() = default;

std::string EngineHome::databasePath() const {
    return (home() / "Library/Application Support/Tidora/tidora.sqlite").string();
}

// The running set is read at each query, so a test may change it after building the engine.
// Approval ids are guarded by a mutex because presentedIDs reads them from the test thread.
// Without a docker field, the engine gets a finder given an empty program path.
std::unique_ptr<Engine> EngineHome::engine(Engine::Configuration configuration) {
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
        .docker = docker
                      ? docker
                      : std::optional<DockerFinder>(DockerFinder(home().string(), std::string())),
        .cloud = cloudService,
        .cloudMover = cloud,
        .configuration = configuration,
        .clock = clock.function(),
        .buildUsageIndex = buildUsageIndex,
        .checkpoint = checkpoint,
    });
}

// The plan is added with an empty second argument at the fake clock's time.
CleanPlan EngineHome::storePlan(Engine& engine, std::vector<PlanItem> items) const {
    return engine.plans().add(std::move(items), {}, clock.now());
}

PlanItem EngineHome::planItem(const std::string& relative, ItemAction action, Autonomy autonomy,
                              std::int64_t size) const {
    return item(relative, ItemScope::whole, autonomy, action, size);
}

std::vector<std::string> EngineHome::presentedIDs() {
    const std::lock_guard lock(m_presentedMutex);
    return m_presented;
}

// A gate not yet consumed is replaced, so only the latest one holds a query.
std::shared_ptr<Gate> EngineHome::holdNextRunningQuery() {
    const std::lock_guard lock(m_queryMutex);
    m_holdRunningQuery = std::make_shared<Gate>();
    return m_holdRunningQuery;
}

std::set<std::string> EngineHome::runningQuery() {
    std::shared_ptr<Gate> hold;
    {
        const std::lock_guard lock(m_queryMutex);
        // The gate is taken and cleared under the lock, so only the next query waits. The wait
        // happens outside the lock, so other calls are not blocked.
        hold = std::exchange(m_holdRunningQuery, nullptr);
    }
    if (hold) {
        // runningQueryEntered is opened before waiting, so the test knows the run has reached the
        // query.
        runningQueryEntered.open();
        hold->wait();
    }
    return running;
}

CleanRequest request(const std::string& planID, std::vector<std::string> ids, CleanMode mode,
                     bool dryRun, bool userConfirmed) {
    CleanRequest result;
    result.planID = planID;
    result.itemIDs = std::move(ids);
    result.mode = mode;
    result.dryRun = dryRun;
    result.userConfirmed = userConfirmed;
    return result;
}

CleanProgress idle(const std::string& planID) {
    CleanProgress progress;
    progress.planID = planID;
    return progress;
}

// Exactly ten lowercase hex digits: "0123abcdef" passes, while "0123ABCDEF" and nine digits fail.
bool isShortID(const std::string& id) {
    return id.size() == 10 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Each size gets its own folder, Library/Caches/<prefix><i>, holding a 10-byte data file. The plan
// item declares sizes[i] as its size. For example, prefix "q" with {100, 200} gives q0 and q1. The
// clean runs as the app client with request()'s defaults.
OperationSummary quarantineFiles(EngineHome& home, Engine& engine, const std::string& prefix,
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

std::vector<QuarantineReference> references(const OperationSummary& operation) {
    std::vector<QuarantineReference> result;
    // Each item is paired with the operation's id, keeping item order.
    for (const OperationItem& item : operation.items) result.push_back({operation.id, item.itemID});
    return result;
}

std::vector<std::string> pathsOf(const std::vector<QuarantinedItem>& items) {
    std::vector<std::string> result;
    for (const QuarantinedItem& item : items) result.push_back(item.path);
    return result;
}

// A real program path is given, so the finder looks usable. Every command it runs, whatever the
// arguments, gets the same result: 1, empty text and `error`.
DockerFinder refusingDocker(const std::string& home, const std::string& error) {
    return DockerFinder(home, std::string("/usr/bin/docker"),
                        [error](const std::string&, const std::vector<std::string>&) {
                            return DockerFinder::RunResult{1, "", error};
                        });
}

}  // namespace testing
}  // namespace tidora
