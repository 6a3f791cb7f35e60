/*
 * Builds the Cloud screen as three stacked pages (a spinner, a sign-in page and the drive) and
 * picks among them from the model's status. Subscriptions to the model's status, drive state, busy
 * flag, error and notice re-run updatePage, updateHeader and updateMessages. The constructor calls
 * all three once, then starts a refresh followed by a load. The drive page joins a header, two
 * banners, a CloudBrowser sharing one CloudScreen with this view, and the browser's action bar.
 * Moving and deleting ask the dialogs port before a CloudScreen task is spawned.
 */
#include "TidoraApp/Cloud/CloudView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "BMCoding/ByteCount.h"
#include "TidoraApp/AppearanceSetting.h"
#include "TidoraApp/Cloud/CloudBrowser.h"
#include "TidoraApp/Cloud/CloudRows.h"
#include "TidoraApp/Cloud/CloudSignInView.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/Tint.h"
#include "TidoraApp/Symbols.h"
#include "TidoraAppCore/CloudTexts.h"

namespace tidora::app {

namespace {

// The values are stack indexes, so they must follow the order in which the constructor adds the
// three pages.
enum Page { spinnerPage, signInPage, drivePage };

Task<void> refreshThenLoad(CloudModel& model) {
    co_await model.refresh();
    // If the task was cancelled during the refresh, it stops without loading.
    const bool gone = co_await cancelled();
    if (gone) co_return;
    co_await model.load();
}

QLabel* captionLabel(const char* objectName, QWidget* parent) {
    return secondary(dataLabel("", objectName, parent), 0.85);
}

void tint(QProgressBar* bar) { tintRole(bar, QPalette::Highlight, Palette::accent); }

}  // namespace

// With no dialogs in services, the view makes its own QtCloudDialogs and m_dialogs refers to it.
// Otherwise the caller's dialogs are used and m_ownDialogs stays empty.
CloudView::CloudView(Services services, QWidget* parent)
    : QStackedWidget(parent),
      m_model(services.model),
      m_clean(services.clean),
      m_executor(services.executor),
      m_ownDialogs(services.dialogs ? nullptr : std::make_unique<QtCloudDialogs>()),
      m_dialogs(services.dialogs ? *services.dialogs : *m_ownDialogs),
      m_home(std::move(services.home)),
      m_screen(std::make_shared<CloudScreen>(m_model, m_clean)) {
    setObjectName(QStringLiteral("screen.cloud"));

    auto* spinner = new QWidget(this);
    spinner->setObjectName(QStringLiteral("cloud.spinner"));
    auto* spinnerLayout = new QVBoxLayout(spinner);
    auto* busy = new QProgressBar(spinner);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setMaximumWidth(160);
    spinnerLayout->addStretch(1);
    spinnerLayout->addWidget(busy, 0, Qt::AlignHCenter);
    spinnerLayout->addStretch(1);
    addWidget(spinner);

    // Empty until updatePage() first shows it; the form inside is made there.
    m_signInPage = new QWidget(this);
    m_signInPage->setObjectName(QStringLiteral("cloud.signInPage"));
    auto* signInLayout = new QVBoxLayout(m_signInPage);
    signInLayout->setContentsMargins(0, 0, 0, 0);
    addWidget(m_signInPage);

    m_drivePage = makeDrivePage();
    addWidget(m_drivePage);

    // A status change can switch pages and alter every header value, so it runs both; drive and
    // busy touch only the header.
    m_subscriptions.push_back(m_model.status().observe([this] {
        updatePage();
        updateHeader();
    }));
    m_subscriptions.push_back(m_model.drive().observe([this] { updateHeader(); }));
    m_subscriptions.push_back(m_model.busy().observe([this] { updateHeader(); }));
    m_subscriptions.push_back(m_model.errorMessage().observe([this] { updateMessages(); }));
    m_subscriptions.push_back(m_model.notice().observe([this] { updateMessages(); }));
    // Brings all three parts to the model's current values.
    updatePage();
    updateHeader();
    updateMessages();
    // The refresh-then-load task is held in m_appearance as a ScopedTask.
    m_appearance = ScopedTask(m_executor.spawn(refreshThenLoad(m_model)));
}

QWidget* CloudView::makeDrivePage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("cloud.drive"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(makeDriveHeader(page));

    column->addLayout(makeBanners(page));

    auto* divider = new QFrame(page);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    m_browser =
        new CloudBrowser(CloudBrowser::Services{.screen = m_screen,
                                                .executor = m_executor,
                                                .dialogs = m_dialogs,
                                                .home = m_home,
                                                .confirmDelete = [this] { confirmDelete(); }},
                         page);
    column->addWidget(m_browser, 1);
    // The browser's action bar is moved into this page under the list. Auto-fill paints its
    // AlternateBase background so it stands apart from the rows.
    m_browser->actionBar()->setParent(page);
    m_browser->actionBar()->setAutoFillBackground(true);
    m_browser->actionBar()->setBackgroundRole(QPalette::AlternateBase);
    column->addWidget(m_browser->actionBar());
    return page;
}

// The space used, the account, the quota, the drive's buttons and note, and the transfer.
QWidget* CloudView::makeDriveHeader(QWidget* page) {
    auto* header = new QWidget(page);
    header->setObjectName(QStringLiteral("cloud.header"));
    auto* rows = new QVBoxLayout(header);
    rows->setContentsMargins(24, 20, 24, 12);
    rows->setSpacing(10);
    rows->addLayout(makeAccountRow(header));
    rows->addWidget(makeQuota(header));
    rows->addLayout(makeDriveButtons(header));
    m_driveNote = captionLabel("cloud.driveNote", header);
    m_driveNote->setWordWrap(true);
    rows->addWidget(m_driveNote);
    m_transfer = new TransferRow(header);
    rows->addWidget(m_transfer);
    return header;
}

// The space used in the drive, and the account's menu with Sign Out.
QHBoxLayout* CloudView::makeAccountRow(QWidget* header) {
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    m_used = dataLabel("", "cloud.used", header);
    m_used->setFont(sized(m_used->font(), 30, QFont::DemiBold));
    top->addWidget(m_used, 0, Qt::AlignBottom);
    QLabel* inDrive = dataLabel("in tdDrive", "cloud.inDrive", header);
    inDrive->setFont(scaled(inDrive->font(), 1.15));
    top->addWidget(inDrive, 0, Qt::AlignBottom);
    top->addStretch(1);
    m_account = new QToolButton(header);
    m_account->setObjectName(QStringLiteral("cloud.account"));
    m_account->setAutoRaise(true);
    m_account->setIcon(symbolIcon("person.crop.circle"));
    m_account->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_account->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_account);
    menu->setObjectName(QStringLiteral("cloud.accountMenu"));
    // A disabled entry that only shows the account's e-mail above Sign Out.
    m_accountEmail = menu->addAction(QString());
    m_accountEmail->setObjectName(QStringLiteral("cloud.accountEmail"));
    m_accountEmail->setEnabled(false);
    QAction* signOut = menu->addAction(QStringLiteral("Sign Out\u2026"));
    signOut->setObjectName(QStringLiteral("cloud.signOut"));
    // Only the model is asked here; the switch to the sign-in page comes through the status
    // observer.
    connect(signOut, &QAction::triggered, this, [this] { m_executor.spawn(m_model.signOut()); });
    m_account->setMenu(menu);
    top->addWidget(m_account, 0, Qt::AlignBottom);
    return top;
}

QWidget* CloudView::makeQuota(QWidget* header) {
    m_quota = new QWidget(header);
    m_quota->setObjectName(QStringLiteral("cloud.quota"));
    m_quota->setMaximumWidth(420);
    auto* quota = new QVBoxLayout(m_quota);
    quota->setContentsMargins(0, 0, 0, 0);
    quota->setSpacing(4);
    m_quotaBar = new QProgressBar(m_quota);
    m_quotaBar->setObjectName(QStringLiteral("cloud.quotaBar"));
    m_quotaBar->setRange(0, 1000);
    m_quotaBar->setTextVisible(false);
    tint(m_quotaBar);
    quota->addWidget(m_quotaBar);
    m_quotaText = captionLabel("cloud.quotaText", m_quota);
    quota->addWidget(m_quotaText);
    return m_quota;
}

QHBoxLayout* CloudView::makeDriveButtons(QWidget* header) {
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_moveFiles = new QPushButton(symbolIcon("icloud.and.arrow.up"),
                                  QStringLiteral("Move Files to Cloud\u2026"), header);
    m_moveFiles->setObjectName(QStringLiteral("cloud.moveFiles"));
    m_moveFiles->setDefault(true);
    connect(m_moveFiles, &QPushButton::clicked, this, [this] { pickItems(); });
    buttons->addWidget(m_moveFiles);
    m_openDrive = new QPushButton(symbolIcon("externaldrive.badge.icloud"),
                                  QStringLiteral("Open in Finder"), header);
    m_openDrive->setObjectName(QStringLiteral("cloud.openDrive"));
    connect(m_openDrive, &QPushButton::clicked, this,
            [this] { m_executor.spawn(m_model.openDrive()); });
    buttons->addWidget(m_openDrive);
    buttons->addStretch(1);
    return buttons;
}

// The error and the notice, each dismissed on its own.
QVBoxLayout* CloudView::makeBanners(QWidget* page) {
    m_error = new Banner("cloud.error", "exclamationmark.triangle.fill", Palette::critical, page);
    // Dismissing clears the model's value, and the observer's updateMessages() then hides the
    // banner.
    m_error->onDismiss([this] { m_model.errorMessage().set(std::nullopt); });
    m_notice = new Banner("cloud.notice", "checkmark.circle.fill", Palette::safe, page);
    m_notice->onDismiss([this] { m_model.notice().set(std::nullopt); });
    auto* banners = new QVBoxLayout;
    banners->setContentsMargins(24, 0, 24, 10);
    banners->addWidget(m_error);
    banners->addWidget(m_notice);
    return banners;
}

void CloudView::updatePage() {
    const auto& status = *m_model.status();
    // No status yet shows the spinner; otherwise signedIn picks the drive page or the sign-in
    // page.
    const int page = !status ? spinnerPage : status->signedIn ? drivePage : signInPage;
    // A form is made when none exists or when arriving from another page. Status changes while the
    // sign-in page stays on screen keep the same form and what was typed. Signing out from the
    // drive page, for example, replaces any earlier form.
    if (page == signInPage && (currentIndex() != signInPage || m_signInForm == nullptr)) {
        // A form of its own each time it comes back: its fields start empty.
        delete m_signInForm;
        m_signInForm = new CloudSignInView(m_model, m_executor, m_signInPage);
        m_signInPage->layout()->addWidget(m_signInForm);
    }
    setCurrentIndex(page);
}

void CloudView::updateHeader() {
    const auto& status = *m_model.status();
    // Signed out or unknown leaves the header's last values alone; the header is not on screen
    // then.
    if (!status || !status->signedIn) return;
    // A missing used-byte count shows as zero.
    m_used->setText(qt(ByteCount::format(status->usedBytes.value_or(0))));
    m_account->setText(qt(status->email.value_or("Account")));
    m_accountEmail->setText(
        qt(status->email.value_or("")).replace(QLatin1Char('&'), QStringLiteral("&&")));
    const std::optional<QuotaRow> quota = quotaRow(*status);
    m_quota->setVisible(quota.has_value());
    if (quota) {
        // The bar runs from 0 to 1000, so a fraction of 0.25 sets 250.
        m_quotaBar->setValue(static_cast<int>(quota->fraction * 1000));
        m_quotaText->setText(qt(quota->text));
    }
    m_moveFiles->setEnabled(!*m_model.busy());
    // The Finder button is hidden only when the drive is unavailable. The note shows whenever
    // driveNote gives one.
    m_openDrive->setVisible(*m_model.drive() != CloudDrive::State::unavailable);
    const std::optional<std::string> note = driveNote(*m_model.drive());
    m_driveNote->setVisible(note.has_value());
    m_driveNote->setText(note ? qt(*note) : QString());
    m_transfer->setVisible(status->transfer.has_value());
    if (status->transfer) m_transfer->show(*status->transfer);
}

void CloudView::updateMessages() {
    const auto& error = *m_model.errorMessage();
    const auto& notice = *m_model.notice();
    // An error hides a notice until it is dismissed.
    m_error->setVisible(error.has_value());
    if (error) m_error->setText(*error);
    m_notice->setVisible(!error && notice.has_value());
    // The notice text is kept current even while hidden, so it is right when dismissing the error
    // brings it back.
    if (notice) m_notice->setText(*notice);
}

void CloudView::pickItems() {
    const std::vector<std::string> chosen = m_dialogs.pickItemsToMove(this);
    // An empty pick means the dialog was cancelled, so no confirmation is asked.
    if (chosen.empty()) return;
    const bool go = m_dialogs.confirm(
        this,
        CloudConfirmation{
            .title = moveTitle(chosen),
            .message = "Each one is uploaded and checked, then removed from this Mac to free the "
                       "space. Bring it back any time from here, from History (Undo), or by "
                       "opening it in tdDrive in Finder.",
            .accept = "Move to Cloud",
            .role = CloudConfirmation::Role::normal});
    // Spawned only after confirmation; the task gets the shared screen and the chosen paths.
    if (go) m_executor.spawn(CloudScreen::moveToCloud(m_screen, chosen));
}

void CloudView::confirmDelete() {
    // Reached through the browser's confirmDelete callback; the title counts the screen's current
    // selection.
    const bool go = m_dialogs.confirm(
        this,
        CloudConfirmation{
            .title = deleteTitle(m_screen->selectedItems().size()),
            .message = "They stay in Recently deleted for 30 days, then they are gone for good. "
                       "Copies on this Mac are not touched.",
            .accept = "Move to Recently Deleted",
            .role = CloudConfirmation::Role::destructive});
    // Declining leaves the selection as it was and deletes nothing.
    if (go) m_executor.spawn(CloudScreen::deleteSelected(m_screen));
}

}  // namespace tidora::app
