/*
 * Builds the Quarantine screen's sections, row texts and icons from the model's item list, and
 * keeps the screen's own selection of item ids. The constructor subscribes to the list, so every
 * change of the list prunes the selection. selectedItems and selectedBytes walk the current list,
 * so the dialog texts follow it. The actions turn the selected items into references and pass them
 * to the model's restore or purge, which refuse to run while another update runs; canRestore and
 * canConfirmDelete reflect that rule.
 */
#include "TidoraAppCore/QuarantineScreenState.h"

#include <algorithm>
#include <map>
#include <utility>

#include "BMCoding/ByteCount.h"
#include "BMCoding/PathText.h"
#include "TidoraAppCore/FormatKey.h"
#include "TidoraClient/Format.h"

namespace tidora::app {

namespace {

constexpr std::string_view dockerPrefix = "docker:";

// Builds the references the model's restore and purge take, in the items' order.
std::vector<QuarantineReference> references(const std::vector<QuarantinedItem>& items) {
    std::vector<QuarantineReference> out;
    out.reserve(items.size());
    for (const QuarantinedItem& item : items) out.push_back(item.reference());
    return out;
}

}  // namespace

QuarantineScreenState::QuarantineScreenState(CleanModel& model) : m_model(model) {
    // Ids are only ever removed here, never added; a selection {a, b} against a new list {b, c}
    // becomes {b}.
    m_listWatch = m_model.quarantine().items().observe([this] {
        std::set<std::string> listed;
        for (const QuarantinedItem& item : *m_model.quarantine().items()) listed.insert(item.id());
        m_selection.update([&](std::set<std::string>& ids) {
            std::erase_if(ids, [&](const std::string& id) { return !listed.contains(id); });
        });
    });
}

std::vector<QuarantineScreenState::Group> QuarantineScreenState::groups(
    const std::vector<QuarantinedItem>& items) {
    // Partitions in the order their first items appear, so that equal dates keep that order.
    std::vector<Group> out;
    // Maps an operation id to its group's position in out; the string_view keys point into the
    // items vector passed in, which outlives this function.
    std::map<std::string_view, std::size_t> index;
    for (const QuarantinedItem& item : items) {
        // try_emplace inserts only for an operation not seen before, so the dates of a group come
        // from its first item.
        const auto [at, added] = index.try_emplace(item.operationID, out.size());
        if (added)
            out.push_back(Group{.operationID = item.operationID,
                                .cleanedAt = item.quarantinedAt,
                                .purgeAt = item.purgeAt,
                                .items = {}});
        out[at->second].items.push_back(item);
    }
    for (Group& group : out) {
        // Largest first, with stable_sort keeping equal sizes in list order; sizes 5, 9, 5 become
        // 9, 5, 5, and the two 5s keep their order.
        std::stable_sort(group.items.begin(), group.items.end(),
                         [](const QuarantinedItem& a, const QuarantinedItem& b) {
                             return a.sizeBytes > b.sizeBytes;
                         });
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Group& a, const Group& b) { return a.cleanedAt > b.cleanedAt; });
    return out;
}

std::optional<std::string> QuarantineScreenState::dockerKind(const QuarantinedItem& item) {
    const std::string_view path = item.path;
    if (!path.starts_with(dockerPrefix)) return std::nullopt;
    std::string_view rest = path.substr(dockerPrefix.size());
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        if (!piece.empty()) return std::string(piece);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return std::nullopt;
}

std::string QuarantineScreenState::rowTitle(const QuarantinedItem& item) {
    // The cut is at the first slash of the whole path: "docker:volume/data" shows "data" and
    // "docker:image/a/b" shows "a/b". A Docker path without a slash falls back to the last
    // component.
    const std::size_t slash = item.path.find('/');
    if (dockerKind(item) && slash != std::string::npos) return item.path.substr(slash + 1);
    return std::string(PathText::lastComponent(item.path));
}

std::string QuarantineScreenState::subtitle(const QuarantinedItem& item, std::string_view home) {
    // Only these three kinds are put into words; any other kind, such as the one from
    // "docker:build-cache", falls through to the shown path.
    const std::optional<std::string> kind = dockerKind(item);
    if (kind == "volume") return "Docker volume, kept in Docker until it is removed";
    if (kind == "image") return "Docker image, kept in Docker until it is removed";
    if (kind == "container") return "Docker container, kept in Docker until it is removed";
    return client::Format::shownPath(item.path, home);
}

QuarantineScreenState::RowIcon QuarantineScreenState::rowIcon(const QuarantinedItem& item) {
    // Every Docker kind other than volume shares the box symbol; items that are not Docker objects
    // take their category's symbol and tint.
    const std::optional<std::string> kind = dockerKind(item);
    if (kind == "volume") return {"externaldrive", Palette::dockerBlue};
    if (kind) return {"shippingbox.fill", Palette::dockerBlue};
    return {symbol(item.category), tint(item.category)};
}

std::string QuarantineScreenState::sectionTitle(const Group& group) {
    return fillKey("Cleaned %@", {client::Format::dateTime(group.cleanedAt)});
}

std::string QuarantineScreenState::sectionPurgeText(const Group& group) {
    return fillKey("deleted for good on %@", {client::Format::date(group.purgeAt)});
}

std::string QuarantineScreenState::headerExplanation(std::int64_t quarantineDays) {
    return fillKey(
        "Each item is deleted for good %lld days after it was cleaned. Delete it now to free the "
        "space at "
        "once, or restore it to where it was.",
        {std::to_string(quarantineDays)});
}

std::string QuarantineScreenState::emptyDescription(std::int64_t quarantineDays) {
    return fillKey(
        "Items you clean that cannot be rebuilt wait here for %lld days, so you can restore them.",
        {std::to_string(quarantineDays)});
}

std::vector<QuarantinedItem> QuarantineScreenState::selectedItems() const {
    std::vector<QuarantinedItem> out;
    for (const QuarantinedItem& item : *m_model.quarantine().items()) {
        // Walking the list rather than the selection keeps the list's order and skips any selected
        // id that is not listed.
        if (m_selection->contains(item.id())) out.push_back(item);
    }
    return out;
}

// Uses the same filter as selectedItems but sums the sizes without building a vector.
std::int64_t QuarantineScreenState::selectedBytes() const {
    std::int64_t total = 0;
    for (const QuarantinedItem& item : *m_model.quarantine().items()) {
        if (m_selection->contains(item.id())) total += item.sizeBytes;
    }
    return total;
}

void QuarantineScreenState::toggle(const std::string& id) {
    m_selection.update([&](std::set<std::string>& ids) {
        // erase returns 0 when the id was absent, so that single lookup decides between removing
        // and adding.
        if (ids.erase(id) == 0) ids.insert(id);
    });
}

bool QuarantineScreenState::allSelected(const Group& group) const {
    return std::all_of(group.items.begin(), group.items.end(), [&](const QuarantinedItem& item) {
        return m_selection->contains(item.id());
    });
}

void QuarantineScreenState::toggleSection(const Group& group) {
    // The decision is made once, before the update, so a partly selected group is filled rather
    // than flipped item by item; ids outside the group are untouched.
    const bool remove = allSelected(group);
    m_selection.update([&](std::set<std::string>& ids) {
        for (const QuarantinedItem& item : group.items) {
            if (remove)
                ids.erase(item.id());
            else
                ids.insert(item.id());
        }
    });
}

std::string_view QuarantineScreenState::sectionButtonTitle(const Group& group) const {
    return allSelected(group) ? "Deselect all" : "Select all";
}

void QuarantineScreenState::selectAll() {
    std::set<std::string> ids;
    for (const QuarantinedItem& item : *m_model.quarantine().items()) ids.insert(item.id());
    m_selection.set(std::move(ids));
}

void QuarantineScreenState::deleteNow(const std::string& id) {
    // Replaces the whole selection, so the dialog's title and action count just this row, and any
    // earlier selection is lost.
    m_selection.set({id});
    m_confirmingDelete.set(true);
}

bool QuarantineScreenState::canSelectAll() const {
    // Compares counts only, so the answer is right only while the selection holds listed ids
    // alone.
    return m_selection->size() != m_model.quarantine().items()->size();
}

bool QuarantineScreenState::canRestore() const {
    return !m_selection->empty() && !*m_model.quarantine().isUpdating();
}

bool QuarantineScreenState::canDelete() const { return canRestore(); }

bool QuarantineScreenState::canRestoreRow() const { return !*m_model.quarantine().isUpdating(); }

bool QuarantineScreenState::canConfirmDelete() const { return !*m_model.quarantine().isUpdating(); }

std::optional<std::string> QuarantineScreenState::emptySelectionHint() const {
    if (!m_selection->empty()) return std::nullopt;
    return "Select items to restore them or delete them now.";
}

std::string QuarantineScreenState::selectedCountText() const {
    return fillKey("%lld selected", {std::to_string(m_selection->size())});
}

std::string QuarantineScreenState::deleteButtonTitle() const {
    if (m_selection->empty()) return "Delete now";
    return fillKey("Delete %@ now", {ByteCount::format(selectedBytes())});
}

std::string QuarantineScreenState::deleteDialogTitle() const {
    return fillKey("Delete %@ for good?", {ByteCount::format(selectedBytes())});
}

std::string QuarantineScreenState::deleteDialogAction() const {
    // Counts through selectedItems, so selected ids that are no longer listed are not counted.
    return fillKey("Delete %lld item(s)", {std::to_string(selectedItems().size())});
}

Task<void> QuarantineScreenState::restoreSelected() {
    // With nothing selected the reference list is empty and the model returns at once.
    return m_model.quarantine().restore(references(selectedItems()));
}

Task<void> QuarantineScreenState::restore(QuarantineReference reference) {
    return m_model.quarantine().restore({std::move(reference)});
}

Task<void> QuarantineScreenState::deleteSelected() {
    return m_model.quarantine().purge(references(selectedItems()));
}

// Static, so it needs only the model. load catches BMError itself, so followPurge runs whether or
// not the list could be read.
Task<void> QuarantineScreenState::load(CleanModel& model) {
    co_await model.quarantine().load();
    co_await model.quarantine().followPurge();
}

}  // namespace tidora::app
