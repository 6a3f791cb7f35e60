// Construction, the plan store and the rule listing.

#include "BMEngine/Engine.h"

#include <algorithm>
#include <utility>

#include "BMCoding/UUID.h"
#include "BMCoding/Unicode.h"
#include "BMEngine/EngineSupport.h"
#include "BMEngine/Rules/BuiltinRules.h"

namespace tidora {

namespace {

// Concurrent measurements of one scanner call.
constexpr int scannerConcurrency = 8;

}  // namespace

Engine::Engine(std::vector<CleaningRule> rules, SafetyGuard safety, std::string quarantineRoot,
               std::shared_ptr<OperationStore> store, std::optional<AppInventory> inventory, AppLocator appLocator,
               RunningAppsQuery runningApps, ApprovalPresenter presentApproval, std::optional<DockerFinder> docker,
               std::shared_ptr<CloudService> cloud, std::shared_ptr<CloudMover> cloudMover,
               Configuration configuration, Clock clock)
    : m_rules(std::move(rules)),
      m_safety(std::move(safety)),
      m_home(m_safety.policy().home()),
      m_configuration(configuration),
      m_clock(clock ? std::move(clock) : Clock(Date::now)),
      m_runningApps([query = std::move(runningApps)] {
          // Compared lower-cased everywhere; a missing query means nothing runs.
          std::set<std::string> running;
          if (query) {
              for (const std::string& id : query()) running.insert(Unicode::lowercased(id));
          }
          return running;
      }),
      m_appLocator([locate = std::move(appLocator)](const std::vector<std::string>& ids) {
          return locate ? locate(ids) : std::set<std::string>{};
      }),
      m_presentApproval(std::move(presentApproval)),
      m_scanner(m_rules, m_safety, m_runningApps, scannerConcurrency),
      m_dockerFinder(docker ? std::move(*docker) : DockerFinder(m_home)),
      m_executor(m_safety, std::move(quarantineRoot), m_dockerFinder),
      m_store(std::move(store)),
      m_inventory(inventory ? std::move(*inventory) : AppInventory::standard(m_home)),
      m_cloud(std::move(cloud)),
      // Once the cloud service exists, it is the mover when none is given.
      m_cloudMover(std::move(cloudMover)) {}

Engine::~Engine() {
    std::vector<Worker> workers;
    {
        const Lock lock(m_mutex);
        workers = std::move(m_workers);
    }
    for (Worker& worker : workers) {
        if (worker.thread.joinable()) worker.thread.join();
    }
}

std::string Engine::shortID() {
    std::string id;
    for (const char c : UUID::random().uuidString()) {
        if (c == '-') continue;
        id.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        if (id.size() == 10) break;
    }
    return id;
}

std::vector<CleaningRule> Engine::listRules() const {
    std::vector<CleaningRule> rules = m_rules;
    const auto& dynamic = BuiltinRules::dynamic();
    rules.insert(rules.end(), dynamic.begin(), dynamic.end());
    return rules;
}

CleanPlan Engine::plan(const std::string& id) {
    Lock lock(m_mutex);
    return lookUpPlan(id, lock);
}

CleanPlan Engine::lookUpPlan(const std::string& id, Lock&) {
    const auto found = m_plans.find(id);
    if (found == m_plans.end()) {
        throw BMError(BMErrorCode::planNotFound,
                      "Plan " + id + " not found. Plans live for 30 minutes in the agent \u2014 run a new scan.");
    }
    if (found->second.expiresAt > m_clock()) return found->second;
    m_plans.erase(found);
    throw BMError(BMErrorCode::planExpired, "Plan " + id + " expired \u2014 run a new scan.");
}

void Engine::prunePlans(Date now, Lock&) {
    std::erase_if(m_plans, [&](const auto& entry) { return entry.second.expiresAt <= now; });
    while (!m_plans.empty() && static_cast<std::int64_t>(m_plans.size()) >= m_configuration.maxPlans) {
        const auto oldest = std::min_element(m_plans.begin(), m_plans.end(), [](const auto& a, const auto& b) {
            return a.second.createdAt < b.second.createdAt;
        });
        m_plans.erase(oldest);
    }
}

CleanPlan Engine::storePlan(std::vector<PlanItem> items, std::vector<SkipNote> skipped, Date startedAt, Lock& lock) {
    const Date now = m_clock();
    const std::string id = shortID();
    CleanPlan plan = CleanPlan::make(id, now, now.addingSeconds(m_configuration.planLifetime),
                                     now.secondsSince(startedAt), std::move(items), std::move(skipped));
    prunePlans(now, lock);
    m_plans[id] = plan;
    return plan;
}

OperationStore& Engine::requireStore() const {
    if (!m_store) throw BMError(BMErrorCode::storageUnavailable, "History database is unavailable");
    return *m_store;
}

}  // namespace tidora
