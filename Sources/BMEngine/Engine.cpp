/*
 * Turns the given Services into the engine's fixed collaborators and its components. Three helpers
 * adapt the optional callbacks so that components can call them unconditionally: the running-apps
 * query is lower-cased, an absent locator finds nothing, and rule titles are gathered by id for
 * the learning.
 */
#include "BMEngine/Engine.h"

#include <utility>

#include "BMCoding/Unicode.h"
#include "BMEngine/Cloud/CloudService.h"
#include "BMEngine/Rules/BuiltinRules.h"

namespace tidora {

namespace {

// Concurrent measurements of one scanner call.
constexpr int scannerConcurrency = 8;

// The query compared lower-cased everywhere; a missing query means nothing runs.
ScanTargets::RunningAppsQuery lowercasing(Engine::RunningAppsQuery query) {
    // The wrapped query runs on every call. Identifiers that differ only in case, such as
    // "com.Example.App" and "com.example.app", become one entry.
    return [query = std::move(query)] {
        std::set<std::string> running;
        if (query) {
            for (const std::string& id : query()) running.insert(Unicode::lowercased(id));
        }
        return running;
    };
}

// Each rule's title by its id: the path rules, then the rules without paths.
std::map<std::string, std::string> titles(const std::vector<CleaningRule>& rules) {
    std::map<std::string, std::string> byID;
    // try_emplace keeps the first title for an id, so a path rule's title wins over a dynamic rule
    // that shares its id.
    for (const CleaningRule& rule : rules) byID.try_emplace(rule.id, rule.title);
    for (const CleaningRule& rule : BuiltinRules::dynamic()) byID.try_emplace(rule.id, rule.title);
    return byID;
}

// A missing locator knows no application.
Engine::AppLocator orNone(Engine::AppLocator locate) {
    return [locate = std::move(locate)](const std::vector<std::string>& ids) {
        // The locator is tested on each call rather than once, so an empty one simply yields an
        // empty set.
        return locate ? locate(ids) : std::set<std::string>{};
    };
}

}  // namespace

// Members are set up in declaration order, so each may use those above it. The home comes from the
// guard's policy, default Docker is found from that home, and the executor is given the targets'
// Docker finder. titles reads m_rules because services.rules has already been moved into it. A
// missing clock becomes the system's and a missing observer a no-op. Without a separate mover the
// cloud service is the mover, and both are absent when it is.
Engine::Engine(Services services)
    : m_rules(std::move(services.rules)),
      m_safety(std::move(services.safety)),
      m_home(m_safety.policy().home()),
      m_configuration(services.configuration),
      m_clock(services.clock ? std::move(services.clock) : Clock(Date::now)),
      m_checkpoint(services.checkpoint ? std::move(services.checkpoint)
                                       : CheckpointObserver([](Checkpoint) {})),
      m_runningApps(lowercasing(std::move(services.runningApps))),
      m_presentApproval(std::move(services.presentApproval)),
      m_scanner(m_rules, m_safety, m_runningApps, scannerConcurrency),
      m_targets{
          .home = m_home,
          .trash = m_safety.policy().homeTrash(),
          .inventory = services.inventory ? *services.inventory : AppInventory::standard(m_home),
          .docker = services.docker ? *services.docker : DockerFinder(m_home),
          .runningApps = m_runningApps,
          .appLocator = orNone(std::move(services.appLocator))},
      m_executor(m_safety, std::move(services.quarantineRoot), m_targets.docker),
      m_store(std::move(services.store)),
      m_inventory(m_targets.inventory),
      m_cloud(std::move(services.cloud)),
      m_cloudMover(services.cloudMover ? std::move(services.cloudMover)
                                       : std::shared_ptr<CloudMover>(m_cloud)),
      m_learning(m_store, m_home, titles(m_rules)),
      m_usage(m_home, m_safety, m_clock, std::move(services.buildUsageIndex)) {}

}  // namespace tidora
