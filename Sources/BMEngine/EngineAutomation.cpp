// The automation policy: what clients other than the application may change and clean on their own.

#include "BMEngine/Engine.h"

#include <set>

#include "BMCoding/ByteCount.h"
#include "BMEngine/EngineSupport.h"
#include "BMProtocol/ByteSum.h"

namespace tidora {

AutomationSettings Engine::automationSettings() {
    if (!m_store) return AutomationSettings::default_;
    try {
        return m_store->automationSettings().value_or(AutomationSettings::default_);
    } catch (const std::exception&) {
        // A damaged setting row means the defaults.
        return AutomationSettings::default_;
    }
}

// Needs a store (requireStore); a failing save comes out of storeCall as a BMError, and the
// settings are returned exactly as passed in.
AutomationSettings Engine::setAutomationSettings(const AutomationSettings& settings) {
    OperationStore& store = requireStore();
    storeCall([&] { store.saveAutomationSettings(settings); });
    return settings;
}

void Engine::requireWritable(const std::string& action) {
    // Only the readOnly level blocks; every other level lets the action through, and `action` is
    // spliced into the message, as in "so cleaning is not allowed".
    if (automationSettings().level != AutomationLevel::readOnly) return;
    throw BMError(BMErrorCode::notPermitted,
                  "Automation is set to read only, so " + action +
                      " is not allowed. The user can change this in Tidora \u203a Settings.");
}

// Drops only delete overrides that would delete more than the plan does: a delete stays only where
// the item's default is already delete, and every other override stays, even for IDs not in the
// plan. Example: {a: delete, b: trash} with a defaulting to trash gives {b: trash}.
std::optional<std::map<std::string, ItemAction>> Engine::safeOverrides(
    const CleanRequest& request) {
    if (!request.actionOverrides || request.actionOverrides->empty()) return std::nullopt;
    const CleanPlan found = plan(request.planID);
    std::map<std::string, ItemAction> defaults;
    for (const PlanItem& item : found.items) defaults.try_emplace(item.id, item.defaultAction);
    std::map<std::string, ItemAction> kept;
    for (const auto& [id, action] : *request.actionOverrides) {
        if (action != ItemAction::delete_) {
            kept.emplace(id, action);
            continue;
        }
        const auto item = defaults.find(id);
        if (item != defaults.end() && item->second == ItemAction::delete_) kept.emplace(id, action);
    }
    return kept;
}

CleanRequest Engine::clientRequest(const CleanRequest& request) {
    CleanRequest copy = request;
    // A client can never carry the user's confirmation through.
    copy.userConfirmed = false;
    copy.actionOverrides = safeOverrides(copy);
    if (copy.mode == CleanMode::delete_) {
        // Mode delete may delete only what is deleted by default: in the automatic mode without
        // overrides, every item gets exactly that, and all others keep their own safer action.
        copy.mode = CleanMode::automatic;
        copy.actionOverrides.reset();
    }
    return copy;
}

OperationSummary Engine::cleanForClient(const CleanRequest& request, const ClientInfo& actor) {
    const CleanRequest copy = clientRequest(request);
    // A dry run changes nothing, so it skips both the read-only check and the size limit.
    if (copy.dryRun) return clean(copy, actor);
    requireWritable("cleaning");
    const CleanPlan found = plan(copy.planID);
    const std::set<std::string> requested(copy.itemIDs.begin(), copy.itemIDs.end());
    std::int64_t total = 0;
    for (const PlanItem& item : found.items) {
        if (requested.contains(item.id)) total = addBytes(total, item.sizeBytes);
    }
    const std::int64_t limit = automationSettings().maxBytesWithoutApproval;
    // Strictly above: a total equal to the limit passes; with a 1 GB limit, requested items of 600
    // MB and 500 MB throw confirmationRequired.
    if (total > limit) {
        throw BMError(BMErrorCode::confirmationRequired,
                      "This clean (" + ByteCount::format(total) + ") is above the " +
                          ByteCount::format(limit) +
                          " limit for automation. Request approval instead.");
    }
    return clean(copy, actor);
}

}  // namespace tidora
