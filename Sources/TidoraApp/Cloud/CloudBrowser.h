#pragma once
// The lower half of the Cloud screen: the toolbar row (Files or Recently Deleted, the folder
// trail, the loading indicator, refresh), the list of items or its empty state, the row menu,
// and the action bar below. It keeps no data of its own: the screen state and the cloud model
// hold it. Main thread only.
//
// objectNames: "cloud.files" and "cloud.trashMode" (the mode buttons), "cloud.crumbs" with
// "cloud.crumb.top" and "cloud.crumb.<position>", "cloud.loading", "cloud.refresh",
// "cloud.list", "cloud.empty" with "cloud.emptyTitle" and "cloud.emptyText", "cloud.actionBar"
// with "cloud.count", "cloud.putBack", "cloud.delete", "cloud.downloadTo", "cloud.restore".

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "TidoraApp/Cloud/CloudDialogs.h"
#include "TidoraAppCore/CloudScreen.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tidora::app {

class Breadcrumbs;
class CloudItemList;

class CloudBrowser final : public QWidget {
public:
    struct Services {
        std::shared_ptr<CloudScreen> screen;
        MainExecutor& executor;
        CloudDialogs& dialogs;
        std::string home;
        // Asks for the delete confirmation of the selected items.
        std::function<void()> confirmDelete;
    };
    CloudBrowser(Services services, QWidget* parent);

    // One entry of a row's menu, as data.
    struct MenuEntry {
        enum class Kind { action, destructive, divider };
        std::string title;
        Kind kind = Kind::action;
        std::function<void()> act{};
    };
    // The menu of one row in the current mode.
    std::vector<MenuEntry> contextEntries(const CloudItem& item);

    // The action bar, placed by the screen below its divider.
    QWidget* actionBar() const { return m_actionBar; }

private:
    QHBoxLayout* makeToolbar();
    QStackedWidget* makeContent();
    void makeActionBar();
    void connectActions();
    void observeModel();

    void showMenu(const QPoint& at);
    void updateList();
    void updateCrumbs();
    void updateBar();
    void pullSelection();
    void pushSelection();
    void pickDestination(std::vector<CloudItem> items);

    Services m_services;
    QToolButton* m_files;
    QToolButton* m_trashMode;
    Breadcrumbs* m_crumbs;
    QProgressBar* m_loading;
    QStackedWidget* m_content;
    QListView* m_list;
    CloudItemList* m_rows;
    QLabel* m_emptyTitle;
    QLabel* m_emptyText;
    QLabel* m_emptySymbol;
    QWidget* m_actionBar;
    QLabel* m_count;
    QPushButton* m_putBack;
    QPushButton* m_delete;
    QPushButton* m_downloadTo;
    QPushButton* m_restore;
    // Set while the list's selection is written from the screen state.
    bool m_pushing = false;
    std::vector<Subscription> m_subscriptions;
};

}  // namespace tidora::app
