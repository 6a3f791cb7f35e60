#pragma once
// The Applications screen's detail pane for the model's detailApp: its header (icon, name,
// information line, "Quit …" while it runs), the body the model's state calls for (the outcome of
// an uninstall with Undo, the blocker, the plan loading, the plan with its ticks and "Uninstall…",
// or nothing), the error line, and the uninstall confirmation. Main thread only.

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "TidoraApp/ItemRow.h"
#include "TidoraAppCore/AppsModel.h"
#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/ItemIcons.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"

class QHBoxLayout;
class QLabel;
class QMessageBox;
class QPushButton;
class QStackedWidget;

namespace tidora::app {

class AppIcons;
class ErrorLine;

class AppDetail final : public QWidget {
public:
    // Everything given must outlive the pane; `reveal` serves the plan rows' "Show in Finder".
    AppDetail(AppsModel& model, CleanModel& clean, MainExecutor& executor, AppIcons& icons,
              RevealPath reveal, QWidget* parent);
    ~AppDetail() override;

    // The confirmation while it is open.
    QMessageBox* confirmation() const { return m_confirmation; }

private:
    QWidget* makeAppPage();
    QHBoxLayout* makeHeader(QWidget* page);
    QStackedWidget* makeBody(QWidget* page);
    void makeResultPage();
    void makeLoadingPage();
    void makePlanPage();
    void observeModel();

    void update();
    void fillPlan();
    void updateTicks();
    void confirm();

    AppsModel& m_model;
    CleanModel& m_clean;
    MainExecutor& m_executor;
    AppIcons& m_icons;
    RevealPath m_reveal;
    ItemIcons m_itemIcons;
    QStackedWidget* m_pages;
    QLabel* m_icon;
    QLabel* m_name;
    QLabel* m_information;
    QPushButton* m_quit;
    QStackedWidget* m_body;
    QLabel* m_removed;
    QLabel* m_problems;
    QPushButton* m_undo;
    QLabel* m_blocker;
    QLabel* m_planSummary;
    QWidget* m_planRows;
    std::vector<ItemRow*> m_rows;
    QLabel* m_selectionSummary;
    QPushButton* m_uninstall;
    ErrorLine* m_error;
    QMessageBox* m_confirmation = nullptr;
    std::optional<std::string> m_shownPlan;
    std::vector<Subscription> m_subscriptions;
};

}  // namespace tidora::app
