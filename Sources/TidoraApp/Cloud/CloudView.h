#pragma once
// The Cloud screen: a spinner until the first account status, the sign-in form while signed
// out, and the drive screen while signed in (header with used space, quota, the move and drive
// buttons, the drive's note and the running transfer; one message banner; the browser; the
// action bar). Made when the Cloud entry is chosen, so its own state (which list, the
// selection) starts afresh; each time it refreshes the model and then loads the lists, in a task
// that ends with the screen. Main thread only.
//
// objectNames: "screen.cloud"; the pages "cloud.spinner", "cloud.signInPage", "cloud.drive";
// in the header "cloud.used", "cloud.account" (its menu's "cloud.accountEmail" and
// "cloud.signOut"), "cloud.quota" with "cloud.quotaBar" and "cloud.quotaText",
// "cloud.moveFiles", "cloud.openDrive", "cloud.driveNote"; the banners "cloud.error" and
// "cloud.notice"; and those of TransferRow, CloudSignInView and CloudBrowser.

#include <memory>
#include <string>
#include <vector>

#include <QStackedWidget>

#include "TidoraApp/Cloud/CloudDialogs.h"
#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/CloudModel.h"
#include "TidoraAppCore/CloudScreen.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QAction;
class QVBoxLayout;

namespace tidora::app {

class Banner;
class CloudBrowser;
class TransferRow;

class CloudView final : public QStackedWidget {
public:
    struct Services {
        CloudModel& model;
        CleanModel& clean;
        MainExecutor& executor;
        // The questions to the user; none for the application's own dialogs.
        CloudDialogs* dialogs = nullptr;
        // The user's home folder, for origin paths.
        std::string home;
    };
    CloudView(Services services, QWidget* parent);

    // The screen's own state, for tests.
    CloudScreen& screen() const { return *m_screen; }
    CloudBrowser* browser() const { return m_browser; }

private:
    QWidget* makeDrivePage();
    QWidget* makeDriveHeader(QWidget* page);
    QHBoxLayout* makeAccountRow(QWidget* header);
    QWidget* makeQuota(QWidget* header);
    QHBoxLayout* makeDriveButtons(QWidget* header);
    QVBoxLayout* makeBanners(QWidget* page);

    void updatePage();
    void updateHeader();
    void updateMessages();
    void pickItems();
    void confirmDelete();

    CloudModel& m_model;
    CleanModel& m_clean;
    MainExecutor& m_executor;
    std::unique_ptr<CloudDialogs> m_ownDialogs;
    CloudDialogs& m_dialogs;
    std::string m_home;
    std::shared_ptr<CloudScreen> m_screen;

    QWidget* m_signInPage = nullptr;
    QWidget* m_signInForm = nullptr;
    QWidget* m_drivePage = nullptr;
    QLabel* m_used = nullptr;
    QToolButton* m_account = nullptr;
    QAction* m_accountEmail = nullptr;
    QWidget* m_quota = nullptr;
    QProgressBar* m_quotaBar = nullptr;
    QLabel* m_quotaText = nullptr;
    QPushButton* m_moveFiles = nullptr;
    QPushButton* m_openDrive = nullptr;
    QLabel* m_driveNote = nullptr;
    TransferRow* m_transfer = nullptr;
    Banner* m_error = nullptr;
    Banner* m_notice = nullptr;
    CloudBrowser* m_browser = nullptr;
    std::vector<Subscription> m_subscriptions;
    ScopedTask m_appearance;
};

}  // namespace tidora::app
