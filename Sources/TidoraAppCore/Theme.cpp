/*
 * Looks up each clean category's tint and symbol in one table indexed by the category's position,
 * and picks an item's safety pill by testing fixed rules in order so that the first that holds
 * wins.
 */
#include "TidoraAppCore/Theme.h"

#include <array>

namespace tidora::app {

namespace {

// One row per category; tint and symbol index the table by category.index(), so rows must follow
// the category order.
struct CategoryLook {
    DynamicColor tint;
    std::string_view symbol;
};

// In category order.
constexpr std::array<CategoryLook, CleanCategory::caseCount> looks{{
    {{0x2A9D8F, 0x4CC3B5}, "shippingbox"},
    {{0x8D7B68, 0xBCA58C}, "doc.text"},
    {{0x6B7280, 0x9CA3AF}, "trash"},
    {{0x5B5BD6, 0x8B8BF0}, "hammer"},
    {{0x94A3B8, 0x7C8798}, "macwindow.on.rectangle"},
    {{0x2563EB, 0x60A5FA}, "app"},
    {{0xC2577D, 0xE58AAE}, "square.stack.3d.down.right"},
    {{0xB7651E, 0xEE9A4D}, "opticaldiscdrive"},
    {{0x7C4DDB, 0xA78BFA}, "folder.badge.gearshape"},
    {{0x0E7490, 0x22D3EE}, "doc"},
    {{0x3B82F6, 0x7DB4FF}, "person.crop.square"},
}};

}  // namespace

DynamicColor tint(CleanCategory category) { return looks[category.index()].tint; }

std::string_view symbol(CleanCategory category) { return looks[category.index()].symbol; }

PillLabel safetyPill(const PlanItem& item) {
    // The order decides overlaps: a Docker volume with auto autonomy still gets "Deletes data",
    // and every critical rule comes before the learned notes.
    if (item.docker && item.docker->kind == DockerItem::Kind::volume)
        return {"Deletes data", Palette::critical};
    if (item.runningApp) return {"App running", Palette::critical};
    // An absent count or a count of 0 passes on to the next rule.
    if (item.foreignOwnedFiles && *item.foreignOwnedFiles >= 1)
        return {"Needs admin", Palette::critical};
    if (item.learning && item.learning->source == LearningNote::Source::restored) {
        return {"Restored before", Palette::review};
    }
    if (item.learning && item.learning->source == LearningNote::Source::preference) {
        return {"Your rule", Palette::learned};
    }
    if (item.autonomy == Autonomy::auto_) return {"Safe", Palette::safe};
    return {"Review", Palette::review};
}

}  // namespace tidora::app
