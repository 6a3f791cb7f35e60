/*
 * Implements the screen fixture. It owns the windows it opens, and settle drains the manual
 * executor, then Qt's posted events, then deferred deletions. The scan and approval helpers spawn
 * a model task and then answer, in order, the agent requests that task left pending. snapshot
 * saves a widget in the light and dark palettes only when TIDORA_SCREENSHOTS names a folder.
 */
#include "ScreenFixture.h"

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTreeView>

namespace tidora::testing {

// Records the reason and returns the preset outcome without suspending.
app::Task<AnsweringAuth::Outcome> AnsweringAuth::evaluate(std::string reason) {
    reasons.push_back(reason);
    co_return outcome;
}

void snapshot(QWidget* widget, const std::string& name) {
    const char* folder = std::getenv("TIDORA_SCREENSHOTS");
    // An unset or empty variable means no files are written.
    if (folder == nullptr || *folder == '\0') return;
    std::filesystem::create_directories(folder);
    const QPalette before = QApplication::palette();
    for (const auto& [scheme, palette] :
         {std::pair{"light", app::AppearanceSetting::lightPalette()},
          std::pair{"dark", app::AppearanceSetting::darkPalette()}}) {
        QApplication::setPalette(palette);
        // The palette change is processed before grab so the picture shows the new scheme. Example
        // file: "<folder>/quarantine-loaded-dark.png".
        QCoreApplication::processEvents();
        const std::string file = std::string(folder) + "/" + name + "-" + scheme + ".png";
        EXPECT_TRUE(widget->grab().save(QString::fromStdString(file))) << file;
    }
    // The application palette is put back so later checks see the one that was in place.
    QApplication::setPalette(before);
}

ScreenFixture::ScreenFixture() = default;

ScreenFixture::~ScreenFixture() {
    // The windows, which were built on the executor, are destroyed before the executor is shut
    // down.
    m_windows.clear();
    executor.shutdown();
}

app::MainWindow* ScreenFixture::openWindow() {
    auto window = std::make_unique<app::MainWindow>(app::WindowServices{
        .models = models, .notifications = notifications, .executor = executor});
    // The unique_ptr owns the window. Closing it must not delete it under the vector as well.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    m_windows.push_back(std::move(window));
    return m_windows.back().get();
}

void ScreenFixture::settle() {
    executor.runUntilIdle();
    QCoreApplication::processEvents();
    // Objects released with deleteLater are destroyed here explicitly, because processEvents alone
    // leaves them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ScreenFixture::start(app::Task<void> task) {
    executor.spawn(std::move(task));
    settle();
}

void ScreenFixture::scanTo(const CleanPlan& result) {
    start(clean.road().scan());
    // The scan's start request is answered with finished progress that points to the plan's id,
    // and getPlan then returns the plan.
    ScanProgress done = ScanProgress::make("s1", Date::fromSecondsSince1970(1'750'000'000), {});
    done.finished = true;
    done.planID = result.id;
    agent.reply<BMResult::ScanProgress>("startScan", done);
    agent.reply<BMResult::Plan>("getPlan", result);
    settle();
}

void ScreenFixture::refreshApprovals(std::vector<ApprovalRequest> pending,
                                     AutomationSettings settings) {
    start(approvals.refresh());
    agent.reply<BMResult::Approvals>("pendingApprovals", std::move(pending));
    agent.reply<BMResult::AutomationSettings>("getAutomationSettings", settings);
    settle();
}

QModelIndex ScreenFixture::row(app::MainWindow* window, app::Screen screen) {
    auto* list = find<QTreeView>(window, "sidebar");
    const auto* rows = list->model();
    for (int i = 0; i < rows->rowCount(); ++i) {
        const QModelIndex index = rows->index(i, 0);
        const QVariant value = index.data(app::Sidebar::screenRole);
        // Rows with no screen value, where the QVariant is invalid, are skipped.
        if (value.isValid() && static_cast<app::Screen>(value.toInt()) == screen) return index;
    }
    ADD_FAILURE() << "no row for the screen";
    return {};
}

}  // namespace tidora::testing
