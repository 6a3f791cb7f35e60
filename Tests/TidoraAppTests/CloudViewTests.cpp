#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "Input.h"
#include "QtWarnings.h"
#include "ScreenFixture.h"
#include "Support/CloudFakes.h"
#include "TidoraApp/Cloud/CloudBrowser.h"
#include "TidoraApp/Cloud/CloudItemList.h"
#include "TidoraApp/Cloud/CloudView.h"
#include "TidoraAppCore/CloudModel.h"

namespace tidora::testing {
namespace {

using State = app::CloudDrive::State;

// Answers the screen's questions as the test says, and remembers them.
class AnsweringDialogs final : public app::CloudDialogs {
public:
    // Records every question before giving the scripted answer, so tests can count and inspect
    // questions even when the answer is no.
    bool confirm(QWidget*, const app::CloudConfirmation& question) override {
        questions.push_back(question);
        return go;
    }
    // Empty unless a test fills it, so by default moving picks nothing.
    std::vector<std::string> pickItemsToMove(QWidget*) override { return toMove; }
    // Stays nullopt unless set, which the screen treats as a cancelled pick: no restore request is
    // sent.
    std::optional<std::string> pickDestination(QWidget*) override { return destination; }

    std::vector<app::CloudConfirmation> questions;
    // False by default, so destructive confirmations are declined unless a test opts in.
    bool go = false;
    std::vector<std::string> toMove;
    std::optional<std::string> destination;
};

class CloudScreenTest : public ScreenFixture {
protected:
    // The view was given a reference to *cloud, so it is destroyed before the model it reads.
    ~CloudScreenTest() override {
        m_view.reset();
        cloud.reset();
    }

    // The screen as the Cloud entry makes it, with the drive in `state`.
    app::CloudView* open(State state = State::on) {
        // An enabled drive domain is registered for on and a disabled one for needsEnabling.
        // Unavailable registers none and also builds the drive as not bundled.
        if (state == State::on) domains.registerDrive(true);
        if (state == State::needsEnabling) domains.registerDrive(false);
        drive.emplace(domains, background,
                      state == State::unavailable ? app::CloudDrive::Bundled::no
                                                  : app::CloudDrive::Bundled::yes);
        // The log sink drops every line, so tests produce no log output.
        cloud.emplace(app::CloudModel::Services{
            .executor = executor,
            .agent = agent,
            .drive = *drive,
            .desktop = desktop,
            .home = "/home/me",
            .log = Logger("com.tidora", "cloud", [](std::string_view) {})});
        // No parent is given, so the fixture's unique_ptr alone owns the view. The dialogs pointer
        // aims at the fixture's scripted answers.
        m_view = std::make_unique<app::CloudView>(app::CloudView::Services{.model = *cloud,
                                                                           .clean = clean,
                                                                           .executor = executor,
                                                                           .dialogs = &dialogs,
                                                                           .home = "/home/me"},
                                                  nullptr);
        // Showing and settling lets the view appear and send its first request. After this, only
        // cloudStatus is pending.
        m_view->resize(900, 680);
        m_view->show();
        settle();
        return m_view.get();
    }
    // Answers the screen's refresh and load.
    void answerAppearance(const CloudStatus& status, std::vector<CloudItem> items = {},
                          std::vector<CloudItem> trash = {}) {
        agent.reply<BMResult::CloudStatus>("cloudStatus", status);
        settle();
        // A signed-out status starts no list load, so answering cloudList or cloudTrash here would
        // answer nothing.
        if (!status.signedIn) return;
        answerLoad(std::move(items), std::move(trash));
    }
    // The list is answered before the trash. After the status reply only cloudList is pending, as
    // the appearance test checks.
    void answerLoad(std::vector<CloudItem> items, std::vector<CloudItem> trash = {}) {
        agent.reply<BMResult::CloudItems>("cloudList", std::move(items));
        agent.reply<BMResult::CloudItems>("cloudTrash", std::move(trash));
        settle();
    }
    // Signs in with 2 MB used of a 10 MB quota unless the test passes other lists or a drive
    // state.
    app::CloudView* signedIn(std::vector<CloudItem> items = {}, std::vector<CloudItem> trash = {},
                             State state = State::on) {
        app::CloudView* view = open(state);
        answerAppearance(cloudStatus(true, 2'000'000, 10'000'000), std::move(items),
                         std::move(trash));
        return view;
    }
    // Looks the object up by name and reads a label, button or line edit. Any other widget records
    // a non-fatal failure and returns an empty string, so the test runs on.
    QString text(const char* name) {
        QObject* found = m_view->findChild<QObject*>(QString::fromLatin1(name));
        if (auto* label = qobject_cast<QLabel*>(found)) return label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(found)) return button->text();
        if (auto* line = qobject_cast<QLineEdit*>(found)) return line->text();
        ADD_FAILURE() << "no text widget " << name;
        return {};
    }
    // isVisibleTo is relative to the view, so this reflects hidden ancestors inside the screen and
    // not whether the top window is on screen.
    bool shown(const char* name) {
        return find<QWidget>(m_view.get(), name)->isVisibleTo(m_view.get());
    }
    bool enabled(const char* name) { return find<QWidget>(m_view.get(), name)->isEnabled(); }
    // The page is the object name of the view's current widget, such as cloud.spinner,
    // cloud.signInPage or cloud.drive.
    QString page() { return m_view->currentWidget()->objectName(); }
    app::CloudView* view() { return m_view.get(); }
    void click(const char* name) {
        mouseClick(find<QAbstractButton>(m_view.get(), name), Qt::LeftButton);
        settle();
    }
    // Sets the screen's selection directly, skipping list clicks. Ids the list does not hold are
    // allowed.
    void select(const std::set<std::string>& ids) {
        m_view->screen().selection().set(ids);
        settle();
    }

    FakeDomains domains;
    RecordingCloudDesktop desktop;
    AnsweringDialogs dialogs;
    // Both are optional because open() builds them only once the drive state is known.
    std::optional<app::CloudDrive> drive;
    std::optional<app::CloudModel> cloud;

private:
    std::unique_ptr<app::CloudView> m_view;
};

TEST_F(CloudScreenTest, ShowsASpinnerThenTheFormOrTheDrive) {
    // Collects Qt warnings raised while the spinner and sign-in form appear. None are expected.
    QtWarnings warnings;
    open();
    EXPECT_EQ(page(), "cloud.spinner");
    snapshot(view(), "cloud-spinner");
    answerAppearance(cloudStatus(false));
    EXPECT_EQ(page(), "cloud.signInPage");
    EXPECT_EQ(text("cloud.email"), "");
    snapshot(view(), "cloud-sign-in");
    EXPECT_TRUE(warnings.empty()) << warnings.text();

    // Signed in elsewhere: the next refresh shows the drive and loads its lists.
    start(cloud->refresh());
    agent.reply<BMResult::CloudStatus>("cloudStatus", cloudStatus(true, 2'000'000, 10'000'000));
    settle();
    EXPECT_EQ(page(), "cloud.drive");

    start(cloud->refresh());
    // An unreachable agent sends the screen back to the spinner, even from the drive page.
    agent.fail("cloudStatus",
               BMError(BMErrorCode::agentUnavailable, "Cannot reach the Tidora agent"));
    settle();
    EXPECT_EQ(page(), "cloud.spinner");
}

TEST_F(CloudScreenTest, AppearingRefreshesThenLoads) {
    open();
    EXPECT_EQ(agent.pending(), std::vector<std::string>{"cloudStatus"});
    agent.reply<BMResult::CloudStatus>("cloudStatus", cloudStatus(true));
    settle();
    EXPECT_EQ(agent.pending(), std::vector<std::string>{"cloudList"});
    answerLoad({cloudItem("a", "a.txt")});
    EXPECT_EQ(find<QListView>(view(), "cloud.list")->model()->rowCount(), 1);
}

TEST_F(CloudScreenTest, TheQuotaRowNeedsUsedSpaceAndAQuota) {
    open();
    // The bar runs to 1000. For example, 2,000,000 used of 10,000,000 gives 200. Using 12,000 of a
    // 10,000 quota caps the bar at 1000 and shows Zero KB free. An unknown used amount reads Zero
    // KB, and a quota of 0 hides the row.
    const struct {
        const char* name;
        std::optional<std::int64_t> used;
        std::optional<std::int64_t> quota;
        const char* usedText;
        const char* quotaText;  // none: no quota row
        int bar;
    } cases[] = {
        {"used and quota", 2'000'000, 10'000'000, "2 MB", "8 MB free of 10 MB", 200},
        {"used unknown", std::nullopt, 10'000'000, "Zero KB", nullptr, 0},
        {"no quota", 5'000, 0, "5 KB", nullptr, 0},
        {"above the quota", 12'000, 10'000, "12 KB", "Zero KB free of 10 KB", 1000},
    };
    // All cases share one view. Each refresh replaces the status the rows are drawn from.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(cloud->refresh());
        agent.reply<BMResult::CloudStatus>("cloudStatus", cloudStatus(true, c.used, c.quota));
        settle();
        EXPECT_EQ(text("cloud.used"), c.usedText);
        EXPECT_EQ(shown("cloud.quota"), c.quotaText != nullptr);
        if (c.quotaText) {
            EXPECT_EQ(text("cloud.quotaText"), c.quotaText);
            EXPECT_EQ(find<QProgressBar>(view(), "cloud.quotaBar")->value(), c.bar);
        }
    }
    // The account label shows the address that the cloudStatus helper puts in every status.
    EXPECT_EQ(text("cloud.account"), "me@example.com");
}

TEST_F(CloudScreenTest, TheDriveNoteFollowsTheDomain) {
    const struct {
        State state;
        bool openButton;
        const char* note;
    } cases[] = {
        {State::unavailable, false,
         "The Finder drive needs a signed build of Tidora; everything else works."},
        {State::needsEnabling, true,
         "macOS asks once: open the drive in Finder and click Enable in the bar at the top."},
        {State::on, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        // Clears the registered domains so a drive from the previous case does not carry into this
        // state. signedIn then rebuilds the drive, the model and the view.
        domains.domains.clear();
        signedIn({}, {}, c.state);
        EXPECT_EQ(shown("cloud.openDrive"), c.openButton);
        EXPECT_EQ(shown("cloud.driveNote"), c.note != nullptr);
        if (c.note) {
            EXPECT_EQ(text("cloud.driveNote"), c.note);
        }
        if (c.state == State::unavailable) snapshot(view(), "cloud-drive-unavailable");
    }
}

// An error and a notice are set together. The error banner hides the notice, and closing the error
// clears the model's message and shows the notice again.
TEST_F(CloudScreenTest, AnErrorHidesTheNoticeUntilDismissed) {
    signedIn();
    cloud->notice().set("Restored 2 items");
    cloud->errorMessage().set("b: could not be restored");
    settle();
    EXPECT_TRUE(shown("cloud.error"));
    EXPECT_FALSE(shown("cloud.notice"));
    snapshot(view(), "cloud-error");
    click("cloud.errorClose");
    EXPECT_FALSE(cloud->errorMessage()->has_value());
    EXPECT_FALSE(shown("cloud.error"));
    EXPECT_TRUE(shown("cloud.notice"));
    EXPECT_EQ(text("cloud.noticeText"), "Restored 2 items");
    click("cloud.noticeClose");
    EXPECT_FALSE(shown("cloud.notice"));
}

TEST_F(CloudScreenTest, TheSignInButtonsFollowTheTextsAndTheModel) {
    open();
    answerAppearance(cloudStatus(false));
    auto* email = find<QLineEdit>(view(), "cloud.email");
    EXPECT_FALSE(enabled("cloud.sendCode"));
    // An address without @ sends nothing on Return and leaves Send Code disabled.
    email->setText("me.example.com");
    keyClick(email, Qt::Key_Return);
    settle();
    EXPECT_EQ(agent.pendingCount("cloudStartSignIn"), 0u);
    EXPECT_FALSE(enabled("cloud.sendCode"));
    // A leading space and capitals are accepted and sent as typed. The prompt later shows the
    // address the agent returns.
    email->setText(" Me@Example.com");
    EXPECT_TRUE(enabled("cloud.sendCode"));
    click("cloud.sendCode");
    EXPECT_EQ(agent.argument<BMMethod::CloudStartSignIn>("cloudStartSignIn").email,
              " Me@Example.com");
    EXPECT_FALSE(enabled("cloud.sendCode"));
    EXPECT_TRUE(shown("cloud.signInProgress"));
    // The second field is a development code. It is shown in its own label and also fills the code
    // field, which enables Sign In.
    agent.reply<BMResult::CloudSignInStarted>("cloudStartSignIn",
                                              CloudSignInStarted{"me@example.com", "123456"});
    settle();

    EXPECT_EQ(text("cloud.codePrompt"), "Enter the 6-digit code sent to me@example.com.");
    EXPECT_EQ(text("cloud.devCode"), "Development server: the code is 123456");
    EXPECT_EQ(text("cloud.code"), "123456");
    EXPECT_TRUE(enabled("cloud.signInButton"));
    snapshot(view(), "cloud-code");
    auto* code = find<QLineEdit>(view(), "cloud.code");
    // Digits are counted without spaces: six enable the button, while seven or five do not.
    for (const auto& [typed, complete] :
         {std::pair{"12 34 56", true}, std::pair{"1234567", false}, std::pair{"12345", false}}) {
        code->setText(typed);
        EXPECT_EQ(enabled("cloud.signInButton"), complete) << typed;
    }
    // Return sends what was typed, whole or not.
    keyClick(code, Qt::Key_Return);
    settle();
    EXPECT_EQ(agent.argument<BMMethod::CloudVerifySignIn>("cloudVerifySignIn").code, "12345");
    // While verification runs, Sign In is disabled but Different Email stays usable.
    EXPECT_FALSE(enabled("cloud.signInButton"));
    EXPECT_TRUE(enabled("cloud.differentEmail"));
    // A wrong code shows the agent's message and keeps the typed code for editing.
    agent.fail("cloudVerifySignIn",
               BMError(BMErrorCode::cloudInvalidCode, "That code is not right"));
    settle();
    EXPECT_EQ(text("cloud.signInError"), "That code is not right");
    EXPECT_EQ(text("cloud.code"), "12345");
    // Going back to the email step keeps the address exactly as it was typed, space included.
    click("cloud.differentEmail");
    EXPECT_EQ(cloud->signIn()->step, app::CloudModel::SignIn::Step::email);
    EXPECT_EQ(text("cloud.email"), " Me@Example.com");
}

// With no items, the empty placeholder and a zero count show. Trash mode swaps the texts and shows
// Put Back instead of Restore.
TEST_F(CloudScreenTest, EmptyListsAndCounts) {
    signedIn();
    EXPECT_TRUE(shown("cloud.empty"));
    EXPECT_EQ(text("cloud.emptyTitle"), "Nothing here yet");
    EXPECT_EQ(text("cloud.count"), "0 items");
    snapshot(view(), "cloud-empty");
    click("cloud.trashMode");
    EXPECT_EQ(text("cloud.emptyTitle"), "Nothing recently deleted");
    EXPECT_EQ(text("cloud.emptyText"), "Items you delete from tdDrive stay here for 30 days.");
    EXPECT_TRUE(shown("cloud.putBack"));
    EXPECT_FALSE(shown("cloud.restore"));

    // A load running over an empty list keeps the list, with the indicator.
    click("cloud.files");
    click("cloud.refresh");
    EXPECT_FALSE(shown("cloud.empty"));
    EXPECT_TRUE(shown("cloud.loading"));
    answerLoad({cloudItem("a", "a.txt"), cloudItem("b", "b.txt")});
    EXPECT_FALSE(shown("cloud.loading"));
    EXPECT_EQ(text("cloud.count"), "2 items");
}

TEST_F(CloudScreenTest, TheActionBarNeedsASelectionAndAnIdleModel) {
    CloudItem mine = cloudItem("a", "a.txt");
    // An origin under the home path makes the restore button read Restore to Mac once this item is
    // selected. With nothing selected it reads Download.
    mine.origin = CloudOrigin{"desk", "/home/me/a.txt"};
    signedIn({mine, cloudItem("b", "b.txt")});
    for (const char* button : {"cloud.delete", "cloud.downloadTo", "cloud.restore"})
        EXPECT_FALSE(enabled(button));
    EXPECT_EQ(text("cloud.restore"), "Download");
    select({"a"});
    EXPECT_EQ(text("cloud.count"), "1 selected");
    EXPECT_EQ(text("cloud.restore"), "Restore to Mac");
    for (const char* button : {"cloud.delete", "cloud.downloadTo", "cloud.restore"})
        EXPECT_TRUE(enabled(button));
    snapshot(view(), "cloud-list");

    // While the restore runs the model is busy. The action buttons stay disabled even for a new
    // selection, and Move Files is disabled too, while Open Drive stays enabled.
    click("cloud.restore");
    EXPECT_THAT(agent.argument<BMMethod::CloudRestore>("cloudRestore").itemIDs,
                ::testing::ElementsAre("a"));
    EXPECT_TRUE(*cloud->busy());
    EXPECT_FALSE(enabled("cloud.moveFiles"));
    EXPECT_TRUE(enabled("cloud.openDrive"));
    select({"a", "b"});
    for (const char* button : {"cloud.delete", "cloud.downloadTo", "cloud.restore"})
        EXPECT_FALSE(enabled(button));
    agent.reply<BMResult::CloudRestored>("cloudRestore", {});
    settle();
    // A finished restore clears the selection, unlike Download To, which keeps it.
    EXPECT_TRUE(view()->screen().selection()->empty());

    // Ids that are no longer listed do not count.
    select({"b", "gone"});
    EXPECT_EQ(text("cloud.count"), "1 selected");
    dialogs.go = true;
    click("cloud.delete");
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].title, "Delete 1 item from tdDrive?");
    EXPECT_THAT(agent.argument<BMMethod::CloudDelete>("cloudDelete").itemIDs,
                ::testing::ElementsAre("b"));
}

TEST_F(CloudScreenTest, TheRowMenuDependsOnModeAndKind) {
    const CloudItem folder = cloudItem("f", "Folder", CloudItem::Kind::folder);
    const CloudItem file = cloudItem("a", "a.txt");
    signedIn({folder, file}, {cloudItem("d", "old.txt")});
    app::CloudBrowser* browser = view()->browser();
    const auto titles = [&](const CloudItem& item) {
        std::vector<std::string> names;
        for (const auto& entry : browser->contextEntries(item)) names.push_back(entry.title);
        return names;
    };
    // Folders get an extra Open entry first. The empty title marks a separator before the delete
    // entry.
    EXPECT_EQ(titles(folder), (std::vector<std::string>{"Open", "Download", "Download To\u2026", "",
                                                        "Delete from Cloud\u2026"}));
    EXPECT_EQ(titles(file), (std::vector<std::string>{"Download", "Download To\u2026", "",
                                                      "Delete from Cloud\u2026"}));

    // Acting on an unselected row replaces the selection with that row. It stays selected even
    // when the confirmation is declined, and the question is marked destructive.
    select({"f"});
    auto entries = browser->contextEntries(file);
    dialogs.go = false;
    entries.back().act();
    settle();
    EXPECT_EQ(*view()->screen().selection(), std::set<std::string>{"a"});
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].title, "Delete 1 item from tdDrive?");
    EXPECT_EQ(dialogs.questions[0].role, app::CloudConfirmation::Role::destructive);

    // Switching to trash mode clears the selection. Trashed items offer only Put Back, and the
    // breadcrumbs are hidden.
    click("cloud.trashMode");
    EXPECT_TRUE(view()->screen().selection()->empty());
    EXPECT_EQ(titles(cloudItem("d", "old.txt")), std::vector<std::string>{"Put Back"});
    EXPECT_FALSE(shown("cloud.crumbs"));
}

TEST_F(CloudScreenTest, DataIsShownAsTheCharactersItIs) {
    const CloudItem folder = cloudItem("f", "<b>x</b> & co", CloudItem::Kind::folder);
    signedIn({folder});
    auto* list = find<QListView>(view(), "cloud.list");
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), "<b>x</b> & co");
    // Emitting doubleClicked opens the folder, which starts a new load that answerLoad then
    // answers.
    list->doubleClicked(list->model()->index(0, 0));
    settle();
    answerLoad({});
    auto* crumb = find<QPushButton>(view(), "cloud.crumb.0");
    // The ampersand is doubled because button text treats a single & as a shortcut marker.
    // Doubling keeps it literal, while the markup stays as characters.
    EXPECT_EQ(crumb->text(), "<b>x</b> && co");
    cloud->errorMessage().set("<b>x</b>: could not be restored");
    settle();
    auto* banner = find<QLabel>(view(), "cloud.errorText");
    // Plain text format stops names from the server from being read as rich text in the error
    // banner.
    EXPECT_EQ(banner->textFormat(), Qt::PlainText);
    EXPECT_EQ(banner->text(), "<b>x</b>: could not be restored");
}

TEST_F(CloudScreenTest, ARunningTransferShowsItsRow) {
    signedIn();
    EXPECT_FALSE(shown("cloud.transfer"));
    CloudStatus moving = cloudStatus(true, 2'000'000, 10'000'000);
    // A transfer of 250,000 of 1,000,000 bytes shows 250 KB of 1 MB and sets the bar to 250 on its
    // 0 to 1000 scale.
    moving.transfer = cloudTransfer(250'000, 1'000'000, CloudTransfer::Direction::download);
    start(cloud->refresh());
    agent.reply<BMResult::CloudStatus>("cloudStatus", moving);
    settle();
    EXPECT_TRUE(shown("cloud.transfer"));
    EXPECT_EQ(text("cloud.transferTitle"), "Downloading disk.img");
    EXPECT_EQ(text("cloud.transferBytes"), "250 KB of 1 MB");
    EXPECT_EQ(find<QProgressBar>(view(), "cloud.transferBar")->value(), 250);
    snapshot(view(), "cloud-transfer");
}

TEST_F(CloudScreenTest, DownloadToRestoresIntoTheChosenFolderKeepingTheSelection) {
    signedIn({cloudItem("a", "a.txt")});
    select({"a"});
    click("cloud.downloadTo");
    // The first click has no destination, so it counts as cancelled and sends no request.
    EXPECT_EQ(agent.pendingCount("cloudRestore"), 0u) << "cancelled";
    dialogs.destination = "/home/me/Desktop";
    click("cloud.downloadTo");
    EXPECT_EQ(agent.argument<BMMethod::CloudRestore>("cloudRestore").destination,
              "/home/me/Desktop");
    agent.reply<BMResult::CloudRestored>("cloudRestore", {});
    settle();
    // Restoring into a chosen folder keeps the selection after the reply.
    EXPECT_EQ(*view()->screen().selection(), std::set<std::string>{"a"});
}

TEST_F(CloudScreenTest, MovingAsksThenRefreshesTheHistory) {
    signedIn();
    dialogs.toMove = {"/home/me/Big.img"};
    dialogs.go = true;
    click("cloud.moveFiles");
    ASSERT_EQ(dialogs.questions.size(), 1u);
    // The question names the picked file by the last part of its path.
    EXPECT_EQ(dialogs.questions[0].title, "Move \u201cBig.img\u201d to tdDrive?");
    // After a failed offload plan the history is still requested. The plan's error goes to the
    // cloud model, and the history failure goes to the clean model's error.
    agent.fail("cloudOffloadPlan",
               BMError(BMErrorCode::invalidRequest, "Pick between 1 and 500 files or folders"));
    settle();
    agent.fail("history",
               BMError(BMErrorCode::storageUnavailable, "History database is unavailable"));
    settle();
    EXPECT_EQ(*clean.errorMessage(), "History database is unavailable");
    EXPECT_EQ(*cloud->errorMessage(), "Pick between 1 and 500 files or folders");
}

}  // namespace
}  // namespace tidora::testing
