/*
 * Presents the road's visible plan items as a two-level Qt model: category sections at the top
 * level, with plan items as their children. Structural changes call refresh, which removes rows in
 * place when the new list is the old one with rows left out under the same plan revision, and
 * otherwise resets the model. Value changes such as selection or progress only emit dataChanged
 * over item rows. The internal id tells the two row levels apart and, for items, which category
 * they belong to.
 */
#include "TidoraApp/ReviewModel.h"

#include <algorithm>
#include <unordered_set>

#include "BMCoding/ByteCount.h"
#include "TidoraApp/ItemRow.h"
#include "TidoraApp/QtText.h"

namespace tidora::app {

namespace {

// Item rows carry their category's index + 1 as internal id, which stays true while sections
// before theirs come and go; category rows carry 0.
constexpr quintptr categoryRow = 0;

// For a category with index 3 the item rows carry 4, and parent() subtracts 1 to look the category
// up again.
quintptr itemRowsOf(CleanCategory category) { return static_cast<quintptr>(category.index()) + 1; }

}  // namespace

// The initial sections and plan revision are taken before any subscription, so refresh has a
// baseline to compare against.
ReviewModel::ReviewModel(CleanModel& model, QObject* parent)
    : QAbstractItemModel(parent), m_model(model) {
    m_sections = ReviewList::sections(m_model.road().visibleItems());
    m_planRevision = m_model.road().plan().revision();
    const auto structure = [this] { refresh(); };
    const auto values = [this] { changedData(); };
    m_subscriptions.push_back(m_model.road().plan().observe(structure));
    m_subscriptions.push_back(m_model.road().phase().observe(structure));
    m_subscriptions.push_back(m_model.road().safetyFilter().observe(structure));
    m_subscriptions.push_back(m_model.road().categoryFilter().observe(structure));
    m_subscriptions.push_back(m_model.road().cleanQueue().observe(structure));
    m_subscriptions.push_back(m_model.road().cleanedIDs().observe(structure));
    m_subscriptions.push_back(m_model.road().selection().observe(values));
    m_subscriptions.push_back(m_model.road().actionOverrides().observe(values));
    m_subscriptions.push_back(m_model.road().cleanProgress().observe(values));
    m_subscriptions.push_back(m_model.settings().current().observe(values));
}

ReviewModel::~ReviewModel() = default;

void ReviewModel::refresh() {
    std::vector<ReviewList::Section> next = ReviewList::sections(m_model.road().visibleItems());
    // The lists are compared row by row only under the same plan revision; a new revision, an
    // added row or a change of order falls through to a full reset.
    const bool samePlan = m_model.road().plan().revision() == m_planRevision;
    if (samePlan && removeLeavers(next)) return;
    beginResetModel();
    m_sections = std::move(next);
    m_planRevision = m_model.road().plan().revision();
    endResetModel();
}

// Whether `next` is the current list with some rows left out; if so, removes those rows, last
// first, each run of neighbours at once.
bool ReviewModel::removeLeavers(const std::vector<ReviewList::Section>& next) {
    // First pass: each next section must match a current section in order, and its items must
    // appear in the same order within that section. For example, A[x,y,z] B[w] becoming A[x,z]
    // passes, while A[z,x] fails.
    std::size_t at = 0;
    for (const ReviewList::Section& section : m_sections) {
        if (at < next.size() && next[at].category == section.category) {
            const auto& kept = next[at].items;
            std::size_t k = 0;
            for (const PlanItem* item : section.items) {
                if (k < kept.size() && kept[k] == item) ++k;
            }
            if (k != kept.size()) return false;
            ++at;
        }
    }
    // A section in next that matched none of the current ones means rows were added, so the model
    // is reset.
    if (at != next.size()) return false;

    // Sections are walked from the last one so that removals never shift the rows still to be
    // visited.
    for (int s = static_cast<int>(m_sections.size()) - 1; s >= 0; --s) {
        ReviewList::Section& section = m_sections[static_cast<std::size_t>(s)];
        const auto found = std::find_if(
            next.begin(), next.end(),
            [&](const ReviewList::Section& n) { return n.category == section.category; });
        if (found == next.end()) {
            beginRemoveRows(QModelIndex(), s, s);
            m_sections.erase(m_sections.begin() + s);
            endRemoveRows();
            continue;
        }
        const std::unordered_set<const PlanItem*> kept(found->items.begin(), found->items.end());
        const QModelIndex parent = index(s, 0);
        // Removes runs of unkept items from the end. With [a,b,c,d,e] and kept {a,d}: first e
        // (rows 4–4) goes, then b,c (rows 1–2), leaving [a,d].
        for (int last = static_cast<int>(section.items.size()) - 1; last >= 0;) {
            if (kept.contains(section.items[static_cast<std::size_t>(last)])) {
                --last;
                continue;
            }
            int first = last;
            while (first > 0 && !kept.contains(section.items[static_cast<std::size_t>(first - 1)]))
                --first;
            beginRemoveRows(parent, first, last);
            section.items.erase(section.items.begin() + first, section.items.begin() + last + 1);
            endRemoveRows();
            last = first - 1;
        }
        // The section's header shows its visible size.
        section.sizeBytes = found->sizeBytes;
        Q_EMIT dataChanged(parent, parent);
    }
    return true;
}

// Emits one dataChanged for each non-empty section covering all its item rows; category rows are
// not signalled.
void ReviewModel::changedData() {
    for (int s = 0; s < static_cast<int>(m_sections.size()); ++s) {
        const int count = static_cast<int>(m_sections[static_cast<std::size_t>(s)].items.size());
        if (count == 0) continue;
        const QModelIndex parent = index(s, 0);
        Q_EMIT dataChanged(index(0, 0, parent), index(count - 1, 0, parent));
    }
}

// Returns null for invalid indexes, category rows, and rows past the end of their section.
const PlanItem* ReviewModel::item(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() == categoryRow) return nullptr;
    const QModelIndex section = parent(index);
    if (!section.isValid()) return nullptr;
    const auto& items = m_sections[static_cast<std::size_t>(section.row())].items;
    if (index.row() >= static_cast<int>(items.size())) return nullptr;
    return items[static_cast<std::size_t>(index.row())];
}

// Scans the sections in order and returns an invalid index when the category has no section.
QModelIndex ReviewModel::sectionIndex(CleanCategory category) const {
    for (std::size_t s = 0; s < m_sections.size(); ++s) {
        if (m_sections[s].category == category) return index(static_cast<int>(s), 0);
    }
    return {};
}

QModelIndex ReviewModel::index(int row, int column, const QModelIndex& parent) const {
    // Only column 0 exists.
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) {
        if (row >= static_cast<int>(m_sections.size())) return {};
        return createIndex(row, 0, categoryRow);
    }
    // Item rows have no children.
    if (parent.internalId() != categoryRow) return {};
    const auto& section = m_sections[static_cast<std::size_t>(parent.row())];
    if (row >= static_cast<int>(section.items.size())) return {};
    return createIndex(row, 0, itemRowsOf(section.category));
}

QModelIndex ReviewModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == categoryRow) return {};
    // Resolves the category from the internal id, then scans for its current row.
    return sectionIndex(CleanCategory::allCases()[child.internalId() - 1]);
}

int ReviewModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(m_sections.size());
    if (parent.internalId() != categoryRow) return 0;
    return static_cast<int>(m_sections[static_cast<std::size_t>(parent.row())].items.size());
}

int ReviewModel::columnCount(const QModelIndex&) const { return 1; }

// Category rows answer with their title, category index and formatted size. Item rows answer from
// the road's selection, actions and cleaning state and from the settings, and pass the item's
// address to the delegate as an integer.
QVariant ReviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (index.internalId() == categoryRow) {
        const auto& section = m_sections[static_cast<std::size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole: return qt(section.category.title());
        case categoryRole: return static_cast<int>(section.category.index());
        case sectionSizeRole: return qt(ByteCount::format(section.sizeBytes));
        default: return {};
        }
    }
    const PlanItem* found = item(index);
    if (found == nullptr) return {};
    const PlanItem& planItem = *found;
    switch (role) {
    case Qt::AccessibleTextRole:
        return qt(ItemRowTexts::accessibleText(planItem.name, planItem,
                                               ReviewList::cleaningState(m_model, planItem)));
    case ItemRowDelegate::itemRole:
        return QVariant::fromValue(reinterpret_cast<quintptr>(&planItem));
    case ItemRowDelegate::selectedRole: return m_model.road().selection()->contains(planItem.id);
    case ItemRowDelegate::actionRole:
        return static_cast<int>(m_model.road().action(planItem).index());
    case ItemRowDelegate::daysRole:
        return static_cast<qlonglong>(m_model.settings().current()->quarantineDays);
    case ItemRowDelegate::cleaningRole: {
        const auto cleaning = ReviewList::cleaningState(m_model, planItem);
        // With no cleaning state, the role gives an empty QVariant.
        return cleaning ? QVariant(static_cast<int>(*cleaning)) : QVariant();
    }
    default: return {};
    }
}

// Every valid row is enabled only, so none can be selected or edited.
Qt::ItemFlags ReviewModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled;
}

}  // namespace tidora::app
