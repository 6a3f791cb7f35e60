#pragma once
// The History screen: the last operations of every client, newest first, one expandable row each
// with its client's symbol, date, summary and Undo while it can be undone; an operation's item
// lines are made when it is first expanded. Reads the history when shown (cancelled with the
// screen) and on "Refresh"; the list follows the clean model's history whoever replaced it. Main
// thread only.

#include <vector>

#include <QWidget>

#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"

class QStackedWidget;
class QTreeView;

namespace tidora::app {

class OperationTree;

class HistoryView final : public QWidget {
public:
    // Item data roles of the tree: an operation's id on its row.
    static constexpr int operationIDRole = Qt::UserRole + 1;

    // `model` and `executor` must outlive the view.
    HistoryView(CleanModel& model, MainExecutor& executor, QWidget* parent);
    ~HistoryView() override;

private:
    void rebuild();
    void fitWordColumns();
    QWidget* operationRow(const OperationSummary& operation);

    CleanModel& m_model;
    MainExecutor& m_executor;
    QStackedWidget* m_pages;
    QTreeView* m_tree;
    OperationTree* m_operations;
    ScopedTask m_load;
    std::vector<Subscription> m_subscriptions;
};

}  // namespace tidora::app
