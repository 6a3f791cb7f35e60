#pragma once
// The window's sidebar: the ten screens in their sections with each row's live detail or badge,
// and the footer beneath the list that follows a running scan or clean. It reads the shared models
// and reports the user's choice of row; the window decides what that shows.

#include <functional>
#include <optional>
#include <vector>

#include <QWidget>

#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/Shell.h"

class QLabel;
class QProgressBar;
class QStackedWidget;
class QStandardItemModel;
class QTreeView;

namespace tidora::app {

class Sidebar final : public QWidget {
public:
    // Item data of a row: the screen's index, its trailing detail text, its badge count.
    static constexpr int screenRole = Qt::UserRole + 1;
    static constexpr int detailRole = Qt::UserRole + 2;
    static constexpr int badgeRole = Qt::UserRole + 3;

    // The executor runs the footer's clean progress; it and the models must outlive the sidebar.
    Sidebar(const AppModels& models, MainExecutor& executor, QWidget* parent);

    // Called with the row the user picked.
    void onChoose(std::function<void(std::optional<Screen>)> chosen) {
        m_chosen = std::move(chosen);
    }
    // Shows `screen` as the selected row, without reporting it.
    void select(std::optional<Screen> screen);

private:
    QTreeView* makeList();
    void fillRows();
    QStackedWidget* makeFooter(MainExecutor& executor);
    void observeModels();

    void updateRows();
    void updateFooter();

    const AppModels& m_models;
    QTreeView* m_list;
    QStandardItemModel* m_rows;
    QStackedWidget* m_footer;
    QLabel* m_caption;
    QProgressBar* m_progress;
    std::function<void(std::optional<Screen>)> m_chosen;
    bool m_selecting = false;
    std::vector<Subscription> m_subscriptions;
};

}  // namespace tidora::app
