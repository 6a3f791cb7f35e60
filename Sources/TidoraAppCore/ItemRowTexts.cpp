/*
 * Turns a plan item and a row's state into the texts, opacity, action lists and menu entries a row
 * shows, without drawing anything. rowMenu builds its "When Cleaned" submenu from offeredActions
 * and actionTitle, and actionHelp falls back to explanation. Menu entries hold copies of the row's
 * callbacks and of the reveal callback, captured by value. They therefore stay callable after the
 * ItemRowFields they came from are gone.
 */
#include "TidoraAppCore/ItemRowTexts.h"

#include "BMProtocol/CleaningRule.h"
#include "TidoraClient/Format.h"

namespace tidora::app::ItemRowTexts {

namespace {

// Only Docker items get a fixed line. An unlisted kind falls through to nothing, so its path is
// shown instead.
std::optional<std::string> dockerLine(const PlanItem& item) {
    if (item.docker) {
        switch (item.docker->kind) {
        case DockerItem::Kind::image: return "Docker image";
        case DockerItem::Kind::container: return "Stopped Docker container";
        case DockerItem::Kind::volume: return "Docker volume, not attached to any container";
        case DockerItem::Kind::buildCache: return "Docker build cache";
        }
    }
    return std::nullopt;
}

}  // namespace

std::string displayPath(const PlanItem& item, std::string_view home) {
    if (auto line = dockerLine(item)) return std::move(*line);
    return client::Format::shownPath(item.path, home);
}

std::string displayPath(const PlanItem& item) {
    if (auto line = dockerLine(item)) return std::move(*line);
    return client::Format::shownPath(item.path);
}

bool learned(const PlanItem& item) {
    // A row is marked only when the note comes from a learned item or a learned rule; notes from
    // other sources leave it unmarked.
    return item.learning && (item.learning->source == LearningNote::Source::learnedItem ||
                             item.learning->source == LearningNote::Source::learnedRule);
}

double opacity(const std::optional<RowCleaning>& cleaning) {
    // Only waiting dims a row. Working, notCleaned and no clean at all are drawn fully.
    return cleaning == RowCleaning::waiting ? 0.55 : 1.0;
}

std::string accessibleText(std::string_view name, const PlanItem& item,
                           const std::optional<RowCleaning>& cleaning) {
    std::string text(name);
    // Labels follow in a fixed order, learned mark before cleaning mark, for example "Cache,
    // Learned from your choices, Cleaning".
    if (learned(item)) text.append(", ").append(learnedLabel);
    if (cleaning == RowCleaning::working) text.append(", ").append(workingLabel);
    if (cleaning == RowCleaning::notCleaned) text.append(", ").append(notCleanedLabel);
    return text;
}

std::vector<ItemAction> offeredActions(const PlanItem& item) {
    // A Docker object is never offered trash or cloud.
    if (item.docker) return {ItemAction::delete_, ItemAction::quarantine};
    std::vector<ItemAction> actions;
    for (const ItemAction action : ItemAction::allCases()) {
        // The order of allCases is kept, and cloud is dropped only when the item cannot move
        // there.
        if (action == ItemAction::cloud && !item.canMoveToCloud()) continue;
        actions.push_back(action);
    }
    return actions;
}

std::string_view actionTitle(ItemAction action) {
    switch (action) {
    case ItemAction::delete_: return "Delete";
    case ItemAction::trash: return "Move to Trash";
    case ItemAction::quarantine: return "Quarantine";
    case ItemAction::cloud: return "Move to Cloud";
    }
    // This is reached only for a value outside the listed cases; actionSymbol and explanation fall
    // back the same way.
    return "";
}

std::string_view actionSymbol(ItemAction action) {
    switch (action) {
    case ItemAction::delete_: return "xmark.bin";
    case ItemAction::trash: return "trash";
    case ItemAction::quarantine: return "tray.full";
    case ItemAction::cloud: return "icloud.and.arrow.up";
    }
    return "";
}

std::string explanation(ItemAction action, std::int64_t days) {
    switch (action) {
    case ItemAction::delete_: return "Deleted for good when you clean; the space is freed at once.";
    case ItemAction::trash:
        return "Moved to the Trash; the space is freed when you empty the Trash.";
    case ItemAction::quarantine:
        return "Kept in quarantine for " + std::to_string(days) +
               " days so you can restore it; the space is freed after that or when you delete it "
               "in Quarantine.";
    case ItemAction::cloud:
        return "Uploaded to tdDrive, then removed from this Mac; the space is freed at once and "
               "you can bring it "
               "back any time.";
    }
    return "";
}

std::string actionHelp(ItemAction action, bool docker, std::int64_t days) {
    // Only quarantine has a Docker text of its own. Every other action on a Docker object reads
    // the same as for a file.
    if (docker && action == ItemAction::quarantine) {
        return "Left as it is in Docker for " + std::to_string(days) +
               " days, then removed. Restore in Quarantine cancels the removal.";
    }
    return explanation(action, days);
}

std::vector<RowMenuEntry> rowMenu(const ItemRowFields& row,
                                  const std::function<void(const std::string&)>& reveal) {
    std::vector<RowMenuEntry> menu;
    // Any cleaning state gives an empty menu, including notCleaned.
    if (row.cleaning) return menu;
    const PlanItem& item = row.item;
    // A separator is pushed before each later group. Because "Show in Finder" is absent for Docker
    // objects, a Docker row's menu may start with a separator.
    const auto separator = [&] { menu.push_back({.kind = RowMenuEntry::Kind::separator}); };
    if (!item.docker) {
        // The path is copied into the entry, and an empty reveal makes choosing the entry do
        // nothing.
        menu.push_back({.text = "Show in Finder", .choose = [reveal, path = item.path] {
                            if (reveal) reveal(path);
                        }});
    }
    // The submenu needs both a current action and a setter. The entry equal to row.action is the
    // one checked.
    if (row.setAction && row.action) {
        separator();
        RowMenuEntry submenu{.kind = RowMenuEntry::Kind::submenu, .text = "When Cleaned"};
        for (const ItemAction action : offeredActions(item)) {
            submenu.children.push_back({.text = std::string(actionTitle(action)),
                                        .checked = action == *row.action,
                                        .choose = [set = row.setAction, action] { set(action); }});
        }
        menu.push_back(std::move(submenu));
    }
    // Rule entries are offered only for items that are not Docker objects.
    if (!item.docker && row.setPreference) {
        separator();
        menu.push_back({.text = "Always Clean This",
                        .choose = [set = row.setPreference] { set(PreferenceAction::always); }});
        menu.push_back({.text = "Never Clean This",
                        .choose = [set = row.setPreference] { set(PreferenceAction::never); }});
    }
    if (row.exclude) menu.push_back({.text = "Exclude from Scans", .choose = row.exclude});
    // A separator always comes before the reason, so the reason is the last entry of every
    // non-empty menu.
    separator();
    menu.push_back({.kind = RowMenuEntry::Kind::text, .text = item.reason});
    return menu;
}

std::vector<ScanAgainEntry> scanAgainEntries() {
    // The full scan and the separator come first, so each category's entry sits two places after
    // its index in the default categories.
    std::vector<ScanAgainEntry> entries{{.text = "Scan Everything", .category = std::nullopt},
                                        {.text = "", .category = std::nullopt, .separator = true}};
    for (const CleanCategory category : ScanOptions::defaultCategories()) {
        entries.push_back(
            {.text = "Rescan " + std::string(category.title()), .category = category});
    }
    return entries;
}

}  // namespace tidora::app::ItemRowTexts
