// The automation policy's hold on the cleans of clients other than the application.

#include "BMEngine/Clean/Cleaning.h"

#include <set>

#include "BMCoding/ByteCount.h"
#include "BMProtocol/BMError.h"
#include "BMProtocol/ByteSum.h"

namespace tidora {

namespace {

std::map<std::string, ItemAction> safeOverrides(const std::map<std::string, ItemAction>& overrides,
                                                const CleanPlan& plan) {
    std::map<std::string, ItemAction> defaults;
    for (const PlanItem& item : plan.items) defaults.try_emplace(item.id, item.defaultAction);
    std::map<std::string, ItemAction> kept;
    for (const auto& [id, action] : overrides) {
        if (action != ItemAction::delete_) {
            kept.emplace(id, action);
            continue;
        }
        const auto item = defaults.find(id);
        if (item != defaults.end() && item->second == ItemAction::delete_) kept.emplace(id, action);
    }
    return kept;
}

bool hasOverrides(const CleanRequest& request) {
    return request.actionOverrides && !request.actionOverrides->empty();
}

}  // namespace

std::optional<std::map<std::string, ItemAction>> Cleaning::safeOverrides(
    const CleanRequest& request) const {
    if (!hasOverrides(request)) return std::nullopt;
    return tidora::safeOverrides(*request.actionOverrides, m_with.plans.plan(request.planID));
}

CleanRequest Cleaning::clientRequest(const CleanRequest& request, const CleanPlan& plan) {
    CleanRequest copy = request;
    copy.userConfirmed = false;
    copy.actionOverrides =
        hasOverrides(request) ? std::optional(tidora::safeOverrides(*request.actionOverrides, plan))
                              : std::nullopt;
    if (copy.mode == CleanMode::delete_) {
        // Mode delete may delete only what is deleted by default: in the automatic mode without
        // overrides, every item gets exactly that, and all others keep their own safer action.
        copy.mode = CleanMode::automatic;
        copy.actionOverrides.reset();
    }
    return copy;
}

OperationSummary Cleaning::cleanForClient(const CleanRequest& request, const ClientInfo& actor) {
    // The policy refuses a real clean before its plan is looked up.
    if (!request.dryRun) m_with.settings.requireWritable("cleaning");
    const CleanPlan plan = m_with.plans.plan(request.planID);
    const CleanRequest copy = clientRequest(request, plan);
    if (copy.dryRun) return clean(plan, copy, actor);
    const std::set<std::string> requested(copy.itemIDs.begin(), copy.itemIDs.end());
    std::int64_t total = 0;
    for (const PlanItem& item : plan.items) {
        if (requested.contains(item.id)) total = addBytes(total, item.sizeBytes);
    }
    const std::int64_t limit = m_with.settings.automationSettings().maxBytesWithoutApproval;
    if (total > limit) {
        throw BMError(BMErrorCode::confirmationRequired,
                      "This clean (" + ByteCount::format(total) + ") is above the " +
                          ByteCount::format(limit) +
                          " limit for automation. Request approval instead.");
    }
    return clean(plan, copy, actor);
}

}  // namespace tidora
