#pragma once
// TidoraAppCore owns what the desktop application knows and decides, without any toolkit: its
// models (the clean-up model, the cloud model with the drive's domain, the agent's controller, the
// approvals, the applications and the learning models), the window's logic (screens, sidebar rows
// and footer, the start-up pass), the theme's values and the presentation of plan items, what each
// screen shows and offers (the Clean up screen's review list, item rows and the confirmation of a
// clean; Setup; the clean's progress and result; the Cloud screen's state; the history's and the
// quarantine's screen logic), and the ground they stand on: observable values, the main-thread
// executor with C++20 tasks on it, work kept off the main thread, and AgentApi, the awaitable agent
// calls. The Qt application draws and drives these; the tests run them on a virtual clock against a
// recording agent. Everything here runs on the main thread unless a header says otherwise.
//
// May use TidoraClient, BMXPC, BMProtocol, SafetyGuard, BMCoding and BMPlatform, and FileProvider
// (the drive's domains, through its manager); never the engine and never Qt.

#include "TidoraAppCore/AgentApi.h"
#include "TidoraAppCore/AgentController.h"
#include "TidoraAppCore/Appearance.h"
#include "TidoraAppCore/ApprovalModel.h"
#include "TidoraAppCore/ApprovalTexts.h"
#include "TidoraAppCore/AppsModel.h"
#include "TidoraAppCore/AppsTexts.h"
#include "TidoraAppCore/AssistantConnector.h"
#include "TidoraAppCore/Background.h"
#include "TidoraAppCore/CleanConfirmation.h"
#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/CleanProgressTexts.h"
#include "TidoraAppCore/CleanResultPanel.h"
#include "TidoraAppCore/CloudDesktop.h"
#include "TidoraAppCore/CloudDrive.h"
#include "TidoraAppCore/FileProviderDomains.h"
#include "TidoraAppCore/CloudModel.h"
#include "TidoraAppCore/CloudScreen.h"
#include "TidoraAppCore/CloudTexts.h"
#include "TidoraAppCore/DeviceOwnerAuth.h"
#include "TidoraAppCore/DiskCapacity.h"
#include "TidoraAppCore/Elapsed.h"
#include "TidoraAppCore/DiskUsageModel.h"
#include "TidoraAppCore/FormatKey.h"
#include "TidoraAppCore/History.h"
#include "TidoraAppCore/InstanceRelay.h"
#include "TidoraAppCore/ItemIcons.h"
#include "TidoraAppCore/ItemRowTexts.h"
#include "TidoraAppCore/LearningModel.h"
#include "TidoraAppCore/LearningTexts.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/PurgeBannerTexts.h"
#include "TidoraAppCore/QuarantineScreenState.h"
#include "TidoraAppCore/Reveal.h"
#include "TidoraAppCore/ReviewList.h"
#include "TidoraAppCore/SaveQueue.h"
#include "TidoraAppCore/SetupChecklist.h"
#include "TidoraAppCore/OverviewPresenter.h"
#include "TidoraAppCore/Percent.h"
#include "TidoraAppCore/SaveQueue.h"
#include "TidoraAppCore/SettingsPresenter.h"
#include "TidoraAppCore/Shell.h"
#include "TidoraAppCore/Task.h"
#include "TidoraAppCore/Theme.h"
#include "TidoraAppCore/TreemapLayout.h"
