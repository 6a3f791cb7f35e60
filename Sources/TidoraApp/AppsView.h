#pragma once
// The Applications screen: the search field, the Sort menu and "Refresh"; the list of the model's
// visibleApps (320 px, one row per application keyed by its path, "Measuring apps…" over it while
// the first list loads); and the detail pane of the selected application. Loads the list when
// shown while the model holds none (cancelled with the screen). Main thread only.

#include <memory>
#include <vector>

#include <QWidget>

#include "TidoraApp/ItemRow.h"
#include "TidoraAppCore/AppsModel.h"
#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"

class QHBoxLayout;
class QLineEdit;
class QListView;
class QToolButton;

namespace tidora::app {

class AppDetail;
class AppIcons;
class AppsListModel;

class AppsView final : public QWidget {
public:
    // The list's data roles beyond display and decoration.
    static constexpr int pathRole = Qt::UserRole + 1;
    static constexpr int lastUsedRole = Qt::UserRole + 2;
    static constexpr int sizeRole = Qt::UserRole + 3;
    static constexpr int runningRole = Qt::UserRole + 4;

    // Everything given must outlive the view; `reveal` serves the plan rows' "Show in Finder".
    AppsView(AppsModel& model, CleanModel& clean, MainExecutor& executor, RevealPath reveal,
             QWidget* parent);
    ~AppsView() override;

    AppIcons& icons() { return *m_icons; }

private:
    QHBoxLayout* makeToolbar();
    QWidget* makeListArea();
    void observeModel();

    void refill();
    void updateOverlay();
    void updateSortMenu();

    AppsModel& m_model;
    MainExecutor& m_executor;
    std::unique_ptr<AppIcons> m_icons;
    QLineEdit* m_search;
    QToolButton* m_sort;
    QListView* m_list;
    AppsListModel* m_rows;
    QWidget* m_overlay;
    AppDetail* m_detail;
    // True while the list is refilled: the selection it loses meanwhile is not the user's.
    bool m_refilling = false;
    ScopedTask m_load;
    std::vector<Subscription> m_subscriptions;
};

}  // namespace tidora::app
