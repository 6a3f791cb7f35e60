#pragma once
// The start screen: the home volume's free space and capacity bar, the status panel of the
// clean-up flow's phase (an invitation to scan, the live scan, the scan's result, the running
// clean, the clean's result), the scan route and the flow's error. It draws the clean-up model
// and the agent's health; its only actions are a scan and the way to the Clean up screen.
// Main thread only.

#include <vector>

#include <QWidget>

#include "TidoraApp/ScreenPages.h"
#include "TidoraAppCore/AgentController.h"
#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/OverviewPresenter.h"
#include "TidoraAppCore/Shell.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace tidora::app {

class CapacityBar;
class CapacityLegend;
class RouteRow;

class OverviewView final : public QWidget {
public:
    // Everything given must outlive the view.
    OverviewView(const ScreenContext& context, QWidget* parent);

    Overview::Panel panel() const { return m_panel; }
    // Whether the scanning page's one-second clock runs.
    bool elapsedTimerRuns() const;

private:
    QWidget* makeDisk(QWidget* column);
    QStackedWidget* makeStatus(QWidget* column, const ScreenContext& context);
    void makeIdlePage();
    void makeScanningPage();
    void makeReviewingPage();
    void makeCleanPages(const ScreenContext& context);
    QFrame* makeRoute(QWidget* column);
    QLabel* makeError(QWidget* column);
    void observeModel();

    void update();
    void updateElapsed();
    void scan();
    void addRouteRow();

    CleanModel& m_model;
    const AgentController& m_agent;
    WindowState& m_window;
    MainExecutor& m_executor;
    Overview::Panel m_panel = Overview::Panel::none;

    QWidget* m_disk;
    QLabel* m_free;
    QLabel* m_freeOn;
    CapacityBar* m_bar;
    CapacityLegend* m_legend;
    QStackedWidget* m_status;
    QPushButton* m_scan;
    QLabel* m_setupHint;
    QLabel* m_percent;
    QLabel* m_elapsed;
    QProgressBar* m_progress;
    QLabel* m_found;
    QLabel* m_ready;
    QLabel* m_rest;
    QLabel* m_scanned;
    QTimer* m_clock;
    QVBoxLayout* m_routeLayout;
    std::vector<RouteRow*> m_route;
    std::vector<QFrame*> m_dividers;
    QLabel* m_error;
    std::vector<Subscription> m_subscriptions;
};

}  // namespace tidora::app
