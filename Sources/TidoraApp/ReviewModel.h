#pragma once
// The review list of the Clean up screen as a Qt item model over the clean-up model: one top row
// per category with visible items, in category order, and under it the category's visible items
// in plan order. It follows the model as it changes: rows that leave (an item cleaned, a filter
// narrowed) are removed where they are, so views keep their place and let them go one by one;
// anything else (a new plan, a wider filter) resets the list. Selection, actions and clean states
// change only the rows' data.
//
// Main thread only. Rows point into the model's plan; the list is rebuilt the moment the plan is
// replaced, before anything can draw.

#include <optional>
#include <string>
#include <vector>

#include <QAbstractItemModel>

#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/ReviewList.h"

namespace tidora::app {

class ReviewModel final : public QAbstractItemModel {
public:
    // A category row's CleanCategory (int) and its visible size text.
    static constexpr int categoryRole = Qt::UserRole + 1;
    static constexpr int sectionSizeRole = Qt::UserRole + 2;

    // `model` must outlive this.
    ReviewModel(CleanModel& model, QObject* parent);
    ~ReviewModel() override;

    const std::vector<ReviewList::Section>& sections() const { return m_sections; }
    // The item of an item row; none for a category row.
    const PlanItem* item(const QModelIndex& index) const;
    // The category row of `category`; invalid when it has no section.
    QModelIndex sectionIndex(CleanCategory category) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // Follows the visible items: removals in place, else a reset.
    void refresh();
    bool removeLeavers(const std::vector<ReviewList::Section>& next);
    void changedData();

    CleanModel& m_model;
    std::vector<ReviewList::Section> m_sections;
    // The plan the rows point into.
    std::uint64_t m_planRevision = 0;
    std::vector<Subscription> m_subscriptions;
};

}  // namespace tidora::app
