/*
 * Shows the clean model's history as a two-level tree. OperationTree keeps the operation summaries
 * and makes one top-level row per operation, and HistoryView lays a widget over each of those
 * rows. Item lines are added lazily: the tree calls the model's canFetchMore and fetchMore when a
 * row is expanded. Every change to the history's operations calls rebuild, which resets the model,
 * re-expands rows by operation id and switches between the empty page and the tree. Loads run on
 * the executor; only the constructor's load is held, in m_load.
 */
#include "TidoraApp/HistoryView.h"

#include <algorithm>
#include <set>
#include <string>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include "BMCoding/ByteCount.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/ScreenParts.h"
#include "TidoraApp/Symbols.h"
#include "TidoraApp/Tint.h"
#include "TidoraAppCore/History.h"
#include "TidoraClient/Format.h"

namespace tidora::app {

// Operations at the top; the lines of an operation's items are made when it is first expanded.
class OperationTree final : public QStandardItemModel {
public:
    // One above HistoryView::operationIDRole (UserRole + 1), so the two roles never collide.
    static constexpr int failureRole = Qt::UserRole + 2;

    // Four columns, filled by fetchMore as action, status, path and size.
    explicit OperationTree(QObject* parent) : QStandardItemModel(0, 4, parent) {}

    void reset(std::vector<OperationSummary> operations) {
        // Rows only: clearing would drop the columns and with them the header's sizing.
        removeRows(0, rowCount());
        m_operations = std::move(operations);
        // One flag per operation, all false after each reset, so each operation's lines are made
        // at most once per list.
        m_filled.assign(m_operations.size(), false);
        for (const OperationSummary& operation : m_operations) {
            auto* item = new QStandardItem;
            item->setData(qt(operation.id), HistoryView::operationIDRole);
            item->setEditable(false);
            // A fixed row height leaves room for the two-line operation widget.
            item->setSizeHint(QSize(0, 44));
            appendRow(item);
        }
    }

    // An operation row reports children from its summary before any are fetched, so the tree shows
    // an expand arrow for it.
    bool hasChildren(const QModelIndex& parent) const override {
        if (isOperation(parent))
            return !m_operations[static_cast<std::size_t>(parent.row())].items.empty();
        return QStandardItemModel::hasChildren(parent);
    }
    // True until the operation's lines are made, and never for an operation without items.
    bool canFetchMore(const QModelIndex& parent) const override {
        return isOperation(parent) && !m_filled[static_cast<std::size_t>(parent.row())] &&
               hasChildren(parent);
    }
    void fetchMore(const QModelIndex& parent) override {
        if (!canFetchMore(parent)) return;
        m_filled[static_cast<std::size_t>(parent.row())] = true;
        QStandardItem* operationItem = itemFromIndex(parent.siblingAtColumn(0));
        for (const OperationItem& entry :
             m_operations[static_cast<std::size_t>(parent.row())].items) {
            QList<QStandardItem*> line;
            for (const std::string& text :
                 {std::string(entry.action.raw()), std::string(entry.status.raw()), entry.path,
                  ByteCount::format(entry.sizeBytes)}) {
                auto* cell = new QStandardItem(qt(text));
                cell->setEditable(false);
                // An item without a message has no tool tip at all.
                if (entry.message) cell->setToolTip(toolTip(*entry.message));
                line.append(cell);
            }
            // Only the status cell carries the failure flag, so only that word turns red.
            line[1]->setData(History::isFailure(entry.status), failureRole);
            line[3]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            operationItem->appendRow(line);
        }
    }

    // A failed item's status word in red, resolved for the appearance when it is drawn.
    QVariant data(const QModelIndex& index, int role) const override {
        // Cells without failureRole data convert to false and keep the base colour.
        if (role == Qt::ForegroundRole && QStandardItemModel::data(index, failureRole).toBool()) {
            // The colour is resolved on every call, so a change of appearance shows on the next
            // repaint without a rebuild.
            return QBrush(color(SystemColor::red, appliedScheme()));
        }
        return QStandardItemModel::data(index, role);
    }

    const std::vector<OperationSummary>& operations() const { return m_operations; }

private:
    // Only a top-level cell in column 0 with a row inside m_operations counts, which keeps the
    // vector indexing in range.
    bool isOperation(const QModelIndex& index) const {
        return index.isValid() && !index.parent().isValid() && index.column() == 0 &&
               static_cast<std::size_t>(index.row()) < m_operations.size();
    }

    std::vector<OperationSummary> m_operations;
    std::vector<bool> m_filled;
};

HistoryView::HistoryView(CleanModel& model, MainExecutor& executor, QWidget* parent)
    : QWidget(parent), m_model(model), m_executor(executor) {
    setObjectName(QStringLiteral("screen.history"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    // A refresh spawns its load without keeping the task, unlike the constructor's load in m_load.
    layout->addLayout(headingWithRefresh("History", "history", this, [&model, &executor] {
        executor.spawn(model.history().load());
    }));

    m_pages = new QStackedWidget(this);
    // Page 0 is the empty state and page 1 the tree, matching the index that rebuild chooses.
    m_pages->addWidget(emptyState("No cleans yet", "clock.arrow.circlepath",
                                  "Operations from the app, the CLI and AI assistants appear here.",
                                  "history", m_pages));
    m_tree = new QTreeView(m_pages);
    m_tree->setObjectName(QStringLiteral("history.list"));
    m_operations = new OperationTree(m_tree);
    m_tree->setModel(m_operations);
    m_tree->setHeaderHidden(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionMode(QAbstractItemView::NoSelection);
    m_tree->setTextElideMode(Qt::ElideMiddle);
    m_tree->header()->setStretchLastSection(false);
    // The path column takes the remaining width, and the size column fits its contents.
    m_tree->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    m_tree->header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    QFont caption = m_tree->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_tree->setFont(caption);
    fitWordColumns();
    m_pages->addWidget(m_tree);
    layout->addWidget(m_pages, 1);

    m_subscriptions.push_back(m_model.history().operations().observe([this] { rebuild(); }));
    rebuild();
    // Keeping the task in m_load ties the first load to the view's lifetime.
    m_load = ScopedTask(m_executor.spawn(m_model.history().load()));
}

// Unsubscribes in the destructor body, before m_load and the other members are destroyed.
HistoryView::~HistoryView() { m_subscriptions.clear(); }

void HistoryView::fitWordColumns() {
    // The action and status words get 80 and 70 points of their own, or what the longest word
    // needs in this font, beside the indent of an item line (one level below an operation).
    const QFontMetrics metrics(m_tree->font());
    // With a focus frame margin of 1 this gives 2 × (1 + 1) + 4 = 8 pixels.
    const int margins =
        2 * (m_tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_tree) + 1) + 4;
    int actionWidth = 80;
    for (const ItemAction action : ItemAction::allCases()) {
        // A word 90 pixels wide needs 98; shorter words keep the minimum of 80.
        actionWidth = std::max(actionWidth, metrics.horizontalAdvance(qt(action.raw())) + margins);
    }
    int statusWidth = 70;
    for (const ItemStatus status : ItemStatus::allCases()) {
        statusWidth = std::max(statusWidth, metrics.horizontalAdvance(qt(status.raw())) + margins);
    }
    // An item line sits one level below an operation, so with a decorated root and indentation 20
    // the action column gets 40 extra pixels.
    const int indent = m_tree->indentation() * (m_tree->rootIsDecorated() ? 2 : 1);
    m_tree->setColumnWidth(0, indent + actionWidth);
    m_tree->setColumnWidth(1, statusWidth);
}

void HistoryView::rebuild() {
    // A row stays expanded across a new list while its operation is still listed.
    std::set<QString> expanded;
    for (int row = 0; row < m_operations->rowCount(); ++row) {
        const QModelIndex index = m_operations->index(row, 0);
        if (m_tree->isExpanded(index)) expanded.insert(index.data(operationIDRole).toString());
    }
    m_operations->reset(*m_model.history().operations());
    for (int row = 0; row < m_operations->rowCount(); ++row) {
        const OperationSummary& operation =
            m_operations->operations()[static_cast<std::size_t>(row)];
        // The operation's widget spans all four columns.
        m_tree->setFirstColumnSpanned(row, QModelIndex(), true);
        const QModelIndex index = m_operations->index(row, 0);
        // New row widgets are made on every rebuild; the tree owns them.
        m_tree->setIndexWidget(index, operationRow(operation));
        // Expanding again calls fetchMore, so the item lines are recreated for the new list.
        if (expanded.contains(qt(operation.id))) m_tree->expand(index);
    }
    // Picks the empty page when there are no operations, otherwise the tree.
    m_pages->setCurrentIndex(m_model.history().operations()->empty() ? 0 : 1);
}

QWidget* HistoryView::operationRow(const OperationSummary& operation) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("history.operation"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 8, 2);
    line->setSpacing(12);
    auto* actor = new QLabel(row);
    actor->setObjectName(QStringLiteral("history.actor"));
    showSymbol(actor, History::actorSymbol(operation.actor.kind), 18, QPalette::PlaceholderText);
    actor->setFixedWidth(20);
    actor->setAlignment(Qt::AlignCenter);
    actor->setToolTip(app::toolTip(History::actorToolTip(operation.actor)));
    line->addWidget(actor);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(dataLabel(client::Format::dateTime(operation.createdAt), "history.date", row));
    texts->addWidget(
        secondary(dataLabel(History::historyDetail(operation), "history.detail", row), 0.85));
    line->addLayout(texts, 1);
    // Undo is offered only while the operation is restorable.
    if (operation.restorable) {
        auto* undo = new QPushButton(QStringLiteral("Undo"), row);
        undo->setObjectName(QStringLiteral("history.undo"));
        connect(undo, &QPushButton::clicked, this,
                [this, id = operation.id] { m_executor.spawn(m_model.history().undo(id)); });
        line->addWidget(undo);
    }
    return row;
}

}  // namespace tidora::app
