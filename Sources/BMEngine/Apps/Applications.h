#pragma once
// The applications as clients see them: the installed ones with their running state, and the plan
// that uninstalls one (its bundle to the Trash, the data it left in the Library quarantined, both
// measured by the scanner and stored with the plans). Keeps nothing of its own and may be used
// from any thread.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "BMCoding/Date.h"
#include "BMEngine/Apps/AppInventory.h"
#include "BMEngine/Plans/PlanStore.h"
#include "BMEngine/Rules/UserRules.h"
#include "BMEngine/Scan/Scanner.h"
#include "BMProtocol/CleanPlan.h"
#include "BMProtocol/InstalledApp.h"

namespace tidora {

class Applications {
public:
    struct Collaborators {
        std::string home;
        const AppInventory& inventory;
        // The bundle identifiers of the applications running now, lower-cased.
        std::function<std::set<std::string>()> runningApps;
        const Scanner& scanner;
        const UserRules& rules;
        PlanStore& plans;
        std::function<Date()> clock;
    };

    explicit Applications(Collaborators collaborators);

    // The installed applications with their running state, in the inventory's order. Never fails.
    std::vector<InstalledApp> listApps(const AppListOptions& options) const;
    // A stored plan that trashes the application's bundle and quarantines its leftovers. Throws
    // app_not_found, ambiguous_app or cannot_uninstall.
    CleanPlan uninstallPlan(const std::string& app) const;

private:
    const Collaborators m_with;
};

}  // namespace tidora
