#pragma once
// The Disk usage screen: the folder on screen as a treemap beside the list of its entries, the
// breadcrumb back to the home folder, and the large-file finder with its move to the Trash. It
// draws the DiskUsageModel and starts the model's operations; it keeps only presentation state.
// Showing it loads the home folder unless a folder is already loaded. Main thread only.

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "TidoraAppCore/DiskUsageModel.h"
#include "TidoraAppCore/ItemIcons.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tidora::app {

class Breadcrumbs;
class ItemRow;
class TreemapView;
class UsageListModel;

class DiskUsageView final : public QWidget {
public:
    // Shows a file in the file manager.
    using Reveal = std::function<void(const std::string& path)>;

    // The pages of the content slot.
    enum class Content { empty, measuring, protectedFolder, folder };

    // `model` and `executor` must outlive the view.
    DiskUsageView(DiskUsageModel& model, MainExecutor& executor, Reveal reveal, QWidget* parent);

    Content content() const;
    // The context menu's actions for an entry of the list ("Reveal in Finder", "Open in Tidora").
    std::vector<std::string> menuActions(int row) const;
    // Runs a menu action by its title for an entry of the list.
    void triggerMenuAction(int row, const std::string& title);

private:
    QHBoxLayout* makeHeader();
    QStackedWidget* makeContent();
    QWidget* makeMeasuringPage();
    QWidget* makeProtectedPage();
    QWidget* makeFolderPage();
    QListView* makeChildrenList(QWidget* parent);
    QLabel* makeError();
    QHBoxLayout* makeLargeFilesControls();
    void makeLargeFilesList(QVBoxLayout* layout);
    void observeModel();

    void updateHeader();
    void updateContent();
    void updateError();
    void updateLarge();
    void fillLargeList();
    void open(const std::string& path);
    void confirmTrash();

    DiskUsageModel& m_model;
    MainExecutor& m_executor;
    Reveal m_reveal;
    ScopedTask m_appearLoad;

    Breadcrumbs* m_crumbs;
    QProgressBar* m_loading;
    QLabel* m_summary;
    QStackedWidget* m_content;
    TreemapView* m_treemap;
    QListView* m_children;
    UsageListModel* m_childModel;
    QLabel* m_error;
    QComboBox* m_threshold;
    QPushButton* m_find;
    QProgressBar* m_finding;
    QPushButton* m_trash;
    QLabel* m_noLarge;
    QScrollArea* m_largeList;
    QWidget* m_largeRows;
    std::vector<ItemRow*> m_largeItemRows;
    ItemIcons m_itemIcons;
    QLabel* m_moved;
    std::vector<Subscription> m_subscriptions;
};

}  // namespace tidora::app
