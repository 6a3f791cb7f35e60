#pragma once
// The Quarantine screen: the total held and what happens to it, the purge banner while a purge is
// followed, the items grouped by the clean that set them aside (newest first) with check boxes (a
// click anywhere on a row toggles it once), section buttons "Select all"/"Deselect all", a row
// menu (Restore, Delete Now…), the action bar, and the delete confirmation whose title follows the
// selection while it is open; or the empty state. Reads the quarantine and follows the purge when
// shown (cancelled with the screen). Main thread only.

#include <vector>

#include <QWidget>

#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/QuarantineScreenState.h"

class QLabel;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;
class QTreeView;

namespace tidora::app {

class QuarantineView final : public QWidget {
public:
    // Item data roles of the tree: a quarantined item's id on its row.
    static constexpr int itemIDRole = Qt::UserRole + 1;

    // `model` and `executor` must outlive the view.
    QuarantineView(CleanModel& model, MainExecutor& executor, QWidget* parent);
    ~QuarantineView() override;

    QuarantineScreenState& state() { return m_state; }
    // The delete confirmation while it is open.
    QMessageBox* deleteDialog() const { return m_dialog; }
    // The row menu's actions for the item, as its context menu would run them.
    void restoreRow(const std::string& id);
    void deleteRow(const std::string& id);

private:
    QWidget* makeEmptyPage();
    QWidget* makeContentPage();
    QWidget* makeHeader(QWidget* page);
    QTreeView* makeList(QWidget* page);
    QWidget* makeActionBar(QWidget* page);
    void observeModel();

    void rebuild();
    void updateChecks();
    void updateBar();
    void showDialog();
    void rowMenu(const QPoint& at);
    QWidget* sectionHeader(const QuarantineScreenState::Group& group);

    CleanModel& m_model;
    MainExecutor& m_executor;
    QuarantineScreenState m_state;
    QStackedWidget* m_pages;
    QWidget* m_emptyBanner;
    QWidget* m_banner;
    QLabel* m_total;
    QLabel* m_explanation;
    QLabel* m_emptyDescription;
    QTreeView* m_tree;
    QStandardItemModel* m_items;
    std::vector<QuarantineScreenState::Group> m_groups;
    QLabel* m_hint;
    QWidget* m_selected;
    QLabel* m_selectedBytes;
    QLabel* m_selectedCount;
    QPushButton* m_selectAll;
    QPushButton* m_restore;
    QPushButton* m_delete;
    QMessageBox* m_dialog = nullptr;
    QPushButton* m_deleteAction = nullptr;
    ScopedTask m_load;
    std::vector<Subscription> m_subscriptions;
};

}  // namespace tidora::app
