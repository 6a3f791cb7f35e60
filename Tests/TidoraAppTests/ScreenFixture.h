#pragma once
// The window's widgets over the application's models, driven by a virtual clock and a recording
// agent; found by their object names; saved as pictures, light and dark, when TIDORA_SCREENSHOTS
// names a folder.

#include <gtest/gtest.h>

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
    app::Task<Outcome> evaluate(std::string reason) override;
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
void snapshot(QWidget* widget, const std::string& name);

class ScreenFixture : public ::testing::Test {
protected:
    ScreenFixture();
    ~ScreenFixture() override;

    app::MainWindow* openWindow();
    void settle();
    // Starts `task` and runs it until it waits.
    void start(app::Task<void> task);
    // A finished scan of `plan`.
    void scanTo(const CleanPlan& result);
    void refreshApprovals(std::vector<ApprovalRequest> pending,
                          AutomationSettings settings = AutomationSettings::default_);
    // The sidebar row of a screen: its model index.
    static QModelIndex row(app::MainWindow* window, app::Screen screen);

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
