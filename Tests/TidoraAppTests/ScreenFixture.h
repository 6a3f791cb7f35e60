#pragma once
// The window's widgets over the application's models, driven by a virtual clock and a recording
// agent; found by their object names; saved as pictures, light and dark, when TIDORA_SCREENSHOTS
// names a folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QStandardItemModel>
#include <QTreeView>
#include <QWidget>

#include "Support/FakeLoginItem.h"
#include "Support/FakeWorkspace.h"
#include "Support/InlineBackground.h"
#include "Support/Records.h"
#include "Support/RecordingAgentApi.h"
#include "Support/RecordingReveal.h"
#include "TidoraApp/AppearanceSetting.h"
#include "TidoraApp/MainWindow.h"
#include "TidoraApp/Sidebar.h"
#include "TidoraAppCore/AgentController.h"
#include "TidoraAppCore/AppsModel.h"
#include "TidoraAppCore/LearningModel.h"
#include "TidoraAppCore/ApprovalModel.h"
#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Shell.h"

namespace tidora::testing {

using namespace std::chrono_literals;

// An owner's check that answers what the test set, at once.
class AnsweringAuth final : public app::DeviceOwnerAuth {
public:
    app::Task<Outcome> evaluate(std::string reason) override {
        reasons.push_back(reason);
        co_return outcome;
    }
    std::vector<std::string> reasons;
    Outcome outcome{.approved = true, .error = std::nullopt};
};

template <class Widget>
Widget* find(const QObject* root, const char* name) {
    auto* found = root->findChild<Widget*>(QString::fromLatin1(name));
    if (found == nullptr) ADD_FAILURE() << "no widget named " << name;
    return found;
}

// Saves the widget's picture in both schemes when screenshots are asked for.
inline void snapshot(QWidget* widget, const std::string& name) {
    const char* folder = std::getenv("TIDORA_SCREENSHOTS");
    if (folder == nullptr || *folder == '\0') return;
    std::filesystem::create_directories(folder);
    const QPalette before = QApplication::palette();
    for (const auto& [scheme, palette] :
         {std::pair{"light", app::AppearanceSetting::lightPalette()},
          std::pair{"dark", app::AppearanceSetting::darkPalette()}}) {
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();
        const std::string file = std::string(folder) + "/" + name + "-" + scheme + ".png";
        EXPECT_TRUE(widget->grab().save(QString::fromStdString(file))) << file;
    }
    QApplication::setPalette(before);
}

class ScreenFixture : public ::testing::Test {
protected:
    ~ScreenFixture() override {
        m_windows.clear();
        executor.shutdown();
    }

    app::MainWindow* openWindow() {
        auto window = std::make_unique<app::MainWindow>(app::WindowServices{
            .models = models, .notifications = notifications, .executor = executor});
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->show();
        m_windows.push_back(std::move(window));
        return m_windows.back().get();
    }

    void settle() {
        executor.runUntilIdle();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Starts `task` and runs it until it waits.
    void start(app::Task<void> task) {
        executor.spawn(std::move(task));
        settle();
    }

    // A finished scan of `plan`.
    void scanTo(const CleanPlan& result) {
        start(clean.road().scan());
        ScanProgress done = ScanProgress::make("s1", Date::fromSecondsSince1970(1'750'000'000), {});
        done.finished = true;
        done.planID = result.id;
        agent.reply<BMResult::ScanProgress>("startScan", done);
        agent.reply<BMResult::Plan>("getPlan", result);
        settle();
    }

    void refreshApprovals(std::vector<ApprovalRequest> pending,
                          AutomationSettings settings = AutomationSettings::default_) {
        start(approvals.refresh());
        agent.reply<BMResult::Approvals>("pendingApprovals", std::move(pending));
        agent.reply<BMResult::AutomationSettings>("getAutomationSettings", settings);
        settle();
    }

    // The sidebar row of a screen: its model index.
    static QModelIndex row(app::MainWindow* window, app::Screen screen) {
        auto* list = find<QTreeView>(window, "sidebar");
        const auto* rows = list->model();
        for (int i = 0; i < rows->rowCount(); ++i) {
            const QModelIndex index = rows->index(i, 0);
            const QVariant value = index.data(app::Sidebar::screenRole);
            if (value.isValid() && static_cast<app::Screen>(value.toInt()) == screen) return index;
        }
        ADD_FAILURE() << "no row for the screen";
        return {};
    }

    app::ManualExecutor executor;
    RecordingAgentApi agent;
    InlineBackground background;
    AnsweringAuth auth;
    std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
    app::AgentController controller{agent, background, loginItem, [](const std::string&) {}};
    app::CleanModel clean{executor, agent, [] {
                              return std::optional<app::DiskCapacity>(app::DiskCapacity{
                                  .name = "Disk", .total = 1'000'000'000, .available = 1});
                          }};
    app::ApprovalModel approvals{agent, auth, [] {}};
    FakeWorkspace workspace;
    std::set<std::string> existing;
    app::AppsModel apps{executor, agent, workspace,
                        [this](const std::string& path) { return existing.contains(path); }};
    app::LearningModel learning{agent};
    RecordingReveal reveal;
    app::AppModels models{controller, clean, approvals, reveal, apps, learning};
    app::Notifications notifications;

private:
    std::vector<std::unique_ptr<app::MainWindow>> m_windows;
};

}  // namespace tidora::testing
