#pragma once
// The application as a whole: it makes the models once and keeps them for the life of the
// process, opens main windows that share them, receives the URLs later launches relay, refreshes
// approvals whenever the application becomes active, applies the appearance, reports an approval
// the agent could not carry out, and registers itself as the handler of "tidora" URLs.
// Make it on the main thread after the QApplication; quitting never waits for the agent.

#include <memory>
#include <string>
#include <vector>

#include "BMPlatform/LoginItem.h"
#include "TidoraApp/AppearanceSetting.h"
#include "TidoraApp/DesktopReveal.h"
#include "TidoraApp/Cloud/CloudDesktopOpener.h"
#include "TidoraApp/InstanceServer.h"
#include "TidoraApp/PasswordAuth.h"
#include "TidoraApp/QtMainExecutor.h"
#include "TidoraAppCore/AgentApi.h"
#include "TidoraAppCore/AgentController.h"
#include "TidoraAppCore/ApprovalModel.h"
#include "TidoraAppCore/AppsModel.h"
#include "TidoraAppCore/Background.h"
#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/CloudDrive.h"
#include "TidoraAppCore/CloudModel.h"
#include "TidoraAppCore/DiskUsageModel.h"
#include "TidoraAppCore/FileProviderDomains.h"
#include "TidoraAppCore/LearningModel.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/Shell.h"

class QObject;

namespace tidora::app {

class MainWindow;

class TidoraApplication {
public:
    TidoraApplication();
    // Ends every task where it waits, before the models go.
    ~TidoraApplication();
    TidoraApplication(const TidoraApplication&) = delete;
    TidoraApplication& operator=(const TidoraApplication&) = delete;

    // Opens a main window and runs its start-up pass.
    MainWindow* openWindow();
    // Hands each argument to the approval model (which takes only "tidora" URLs); with none,
    // brings a window forward.
    void handle(const std::vector<std::string>& arguments);

private:
    void activate();
    void showProblem();

    QtMainExecutor m_executor;
    ThreadBackground m_background;
    ClientAgentApi m_agentApi;
    ClientAgentApi m_cleanApi;
    ClientAgentApi m_approvalApi;
    ClientAgentApi m_diskApi;
    ClientAgentApi m_appsApi;
    ClientAgentApi m_learningApi;
    PasswordAuth m_auth;
    AgentController m_agent;
    CleanModel m_clean;
    ApprovalModel m_approvals;
    DesktopReveal m_reveal;
    ClientAgentApi m_cloudApi;
    FileProviderDomains m_domains;
    CloudDrive m_cloudDrive;
    CloudDesktopOpener m_cloudDesktop;
    LazyCloudModel m_cloud;
    DiskUsageModel m_disk;
    AppsModel m_apps;
    LearningModel m_learning;
    AppModels m_models;
    Notifications m_notifications;
    AppearanceSetting m_appearance;
    std::unique_ptr<InstanceServer> m_instance;
    std::unique_ptr<QObject> m_context;
    std::vector<Subscription> m_subscriptions;
};

}  // namespace tidora::app
