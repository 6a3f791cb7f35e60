#pragma once
// The Clean up screen: four stacked pages chosen from the clean-up model (the empty state, the
// scanning view, the review list and the result of the last clean). The review page holds the
// safety and category filters, the count, the rescan banner while a scan runs over a shown plan,
// the list of categories and item rows, and at the bottom the action bar (selected size, scan
// again, Clean) or, while cleaning, the cleaning bar. Clean opens a confirmation that says what
// each action will do; nothing is cleaned before it is confirmed.
//
// Everything shown comes from the shared CleanModel; the screen keeps only its view state (the
// collapsed categories, the open confirmation) and is made afresh each time it is shown. Main
// thread only; the tasks it starts are the model's and never refer to the screen.

#include <set>
#include <vector>

#include <QWidget>

#include "TidoraApp/ItemRow.h"
#include "TidoraApp/ScreenPages.h"
#include "TidoraAppCore/ItemIcons.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/ReviewList.h"

class QComboBox;
class QLabel;
class QMenu;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeView;

namespace tidora::app {

class ReviewModel;
class SegmentedControl;

class CleanUpView final : public QWidget {
public:
    // `reveal` serves the rows' "Show in Finder".
    CleanUpView(const ScreenContext& context, RevealPath reveal, QWidget* parent);
    ~CleanUpView() override;

    ReviewModel& reviewModel() const { return *m_review; }
    QTreeView* list() const { return m_list; }
    const std::set<CleanCategory>& collapsed() const { return m_collapsed; }
    // The context menu of an item row as it would open now; nothing for a category row or a row
    // in a running clean. Owned by the caller.
    QMenu* rowMenu(const QModelIndex& index);
    // The open confirmation, if any.
    QMessageBox* confirmation() const;

private:
    QWidget* makeEmptyPage();
    QWidget* makeScanningPage();
    QWidget* makeReviewPage();
    QWidget* makeHeader();
    QWidget* makeActionBar();
    QWidget* makeRescanBanner(QWidget* page);
    QTreeView* makeList(QWidget* page);

    void updatePage();
    void updateScanning();
    void updateHeader();
    void updateSections();
    void updateBar();
    void confirmClean();

    CleanModel& m_model;
    MainExecutor& m_executor;
    RevealPath m_reveal;
    ItemIcons m_icons;
    std::set<CleanCategory> m_collapsed;
    std::vector<ReviewList::CategoryEntry> m_menuEntries;
    bool m_syncingExpansion = false;

    QStackedWidget* m_pages;
    QProgressBar* m_scanProgress = nullptr;
    QLabel* m_scanningText = nullptr;
    SegmentedControl* m_safety = nullptr;
    QComboBox* m_category = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_rescanBanner = nullptr;
    QProgressBar* m_rescanProgress = nullptr;
    QLabel* m_rescanText = nullptr;
    ReviewModel* m_review = nullptr;
    QTreeView* m_list = nullptr;
    QLabel* m_noMatches = nullptr;
    QStackedWidget* m_bar = nullptr;
    QLabel* m_selectedBytes = nullptr;
    QLabel* m_selectedCount = nullptr;
    QPushButton* m_clean = nullptr;
    std::vector<Subscription> m_subscriptions;
};

}  // namespace tidora::app
