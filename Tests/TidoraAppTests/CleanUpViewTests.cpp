// The Clean up screen offscreen over the clean-up model and the recording agent: its pages, the
// filters, sections, row menus, the Clean button and its confirmation, rows leaving as a clean
// runs, data shown as written, and a plan of 10,000 items.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>

#include "Input.h"
#include "ScreenFixture.h"
#include "TintChecks.h"
#include "TidoraApp/CleanUpView.h"
#include "TidoraApp/ItemRow.h"
#include "TidoraApp/ReviewModel.h"
#include "TidoraApp/SegmentedControl.h"

namespace tidora::testing {
namespace {

using app::CleanRoad;
using app::ItemRowDelegate;

// A plan with a Docker image, three logs (one needing review), a cache and a big installer.
CleanPlan mixedPlan() {
    // Category totals come to 12 KB for the cache, 1,000 + 2,000 + 3,000 = 6 KB for the logs, 2 MB
    // for the image and 80 MB for the installer.
    PlanItem image =
        planItem("img", "docker:image/web", 2'000'000, CleanCategory::developer, false);
    image.docker = DockerItem{.kind = DockerItem::Kind::image, .reference = "web"};
    image.name = "web:latest";
    PlanItem dmg = planItem("dmg", "/home/me/Downloads/Tool.dmg", 80'000'000,
                            CleanCategory::installers, false, Autonomy::confirm);
    // dmg cannot be regenerated and names a running app, which the Clean confirmation lists under
    // Quit these apps first.
    dmg.regenerable = false;
    dmg.runningApp = "Installer";
    // The cache and log1 start selected: 12,000 + 1,000 bytes make the 13 KB on the Clean button.
    // log3 and dmg need confirmation, so the safe filter leaves four rows.
    return plan("p1", {planItem("cache", "/home/me/Library/Caches/com.example.app", 12'000),
                       planItem("log1", "/var/log/a.log", 1'000, CleanCategory::logs, true),
                       planItem("log2", "/var/log/b.log", 2'000, CleanCategory::logs, false),
                       planItem("log3", "/var/log/c.log", 3'000, CleanCategory::logs, false,
                                Autonomy::confirm),
                       image, dmg});
}

class CleanUpViewTest : public ScreenFixture {
protected:
    // Opens the window at 1100 × 760 on the Clean up screen. It uses EXPECT_NE rather than
    // ASSERT_NE because gtest's ASSERT macros work only in functions returning void.
    app::CleanUpView* openCleanUp() {
        window = openWindow();
        window->resize(1100, 760);
        window->state().screen().set(app::Screen::cleanUp);
        settle();
        auto* view = dynamic_cast<app::CleanUpView*>(window->currentScreen());
        EXPECT_NE(view, nullptr);
        return view;
    }
    // Object name of the page on top of the cleanUp.pages stack, such as cleanUp.empty or
    // cleanUp.review.
    QString page() {
        return find<QStackedWidget>(window, "cleanUp.pages")->currentWidget()->objectName();
    }
    QString text(const char* name) { return find<QLabel>(window, name)->text(); }
    // Fails the test rather than clicking a disabled button, then settles so the click's effects
    // are visible.
    void click(const char* name) {
        auto* button = find<QAbstractButton>(window, name);
        ASSERT_TRUE(button->isEnabled()) << name;
        button->click();
        settle();
    }
    // The item row of `id` in the review list.
    QModelIndex rowOf(app::CleanUpView* view, const std::string& id) {
        const app::ReviewModel& model = view->reviewModel();
        for (int s = 0; s < model.rowCount(); ++s) {
            const QModelIndex section = model.index(s, 0);
            for (int r = 0; r < model.rowCount(section); ++r) {
                const QModelIndex index = model.index(r, 0, section);
                if (model.item(index)->id == id) return index;
            }
        }
        ADD_FAILURE() << "no row " << id;
        return {};
    }
    // Counts item rows only, skipping the section rows at the top level.
    int itemRows(app::CleanUpView* view) {
        int count = 0;
        const app::ReviewModel& model = view->reviewModel();
        for (int s = 0; s < model.rowCount(); ++s) count += model.rowCount(model.index(s, 0));
        return count;
    }
    // Finds a menu entry by its text; separators have empty text.
    static QAction* entry(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions()) {
            if (action->text() == text) return action;
        }
        ADD_FAILURE() << "no entry " << text.toStdString();
        return nullptr;
    }

    app::MainWindow* window = nullptr;
};

TEST_F(CleanUpViewTest, EmptyScanningAndReviewPages) {
    openCleanUp();
    EXPECT_EQ(window->currentScreen()->windowTitle(), "Clean up");
    EXPECT_EQ(page(), "cleanUp.empty");
    EXPECT_EQ(text("cleanUp.emptyTitle"), "Nothing scanned yet");
    EXPECT_EQ(find<QPushButton>(window, "cleanUp.scan")->text(), "Scan this Mac");
    snapshot(window, "cleanup-empty");

    // Scan sends exactly one startScan request and flips to the scanning page.
    click("cleanUp.scan");
    EXPECT_EQ(agent.pending(), std::vector<std::string>{"startScan"});
    EXPECT_EQ(page(), "cleanUp.scanning");
    EXPECT_EQ(text("cleanUp.scanningText"), "Scanning\u2026");
    ScanProgress progress =
        ScanProgress::make("s1", Date::fromSecondsSince1970(1'750'000'000),
                           {ScanProgress::Step::make(CleanCategory::appCaches)});
    // The running step puts its category into the scanning text, and a scan 0.25 complete shows as
    // 250 on a bar scaled to 1,000.
    progress.steps[0].status = ScanProgress::Status::running;
    progress.fractionComplete = 0.25;
    agent.reply<BMResult::ScanProgress>("startScan", progress);
    settle();
    EXPECT_EQ(text("cleanUp.scanningText"), "Scanning app caches\u2026");
    EXPECT_EQ(find<QProgressBar>(window, "cleanUp.scanProgress")->value(), 250);
    snapshot(window, "cleanup-scanning");

    progress.finished = true;
    progress.planID = "p1";
    progress.steps[0].status = ScanProgress::Status::done;
    // Advancing 250 ms lets the progress poll run. The finished progress carrying planID p1 leads
    // to a getPlan request, answered with the mixed plan.
    executor.advance(250ms);
    agent.reply<BMResult::ScanProgress>("scanProgress", progress);
    agent.reply<BMResult::Plan>("getPlan", mixedPlan());
    settle();
    EXPECT_EQ(page(), "cleanUp.review");
    EXPECT_EQ(text("cleanUp.count"), "6 of 6 items");
    EXPECT_FALSE(find<QWidget>(window, "cleanUp.rescanBanner")->isVisible());
    EXPECT_EQ(find<QStackedWidget>(window, "cleanUp.bar")->currentWidget()->objectName(),
              "cleanUp.actionBar");
    snapshot(window, "cleanup-review");

    // A full scan from the shown plan keeps the list, with the banner above it.
    find<QToolButton>(window, "cleanUp.scanAgain")->click();
    settle();
    // Rescanning while a plan is shown keeps the review page and shows the banner, and both scan
    // buttons stay disabled until the rescan ends.
    EXPECT_EQ(page(), "cleanUp.review");
    EXPECT_TRUE(find<QWidget>(window, "cleanUp.rescanBanner")->isVisible());
    EXPECT_EQ(text("cleanUp.rescanText"), "Rescanning everything\u2026");
    EXPECT_FALSE(find<QToolButton>(window, "cleanUp.scanAgain")->isEnabled());
    EXPECT_FALSE(find<QToolButton>(window, "cleanUp.rescan.logs")->isEnabled());
    EXPECT_TRUE(find<QPushButton>(window, "cleanUp.clean")->isEnabled())
        << "a scan over the shown plan leaves Clean to the selection";
    expectProminent(find<QPushButton>(window, "cleanUp.clean"));
    snapshot(window, "cleanup-rescanning");

    // The "Show" filter's chosen segment stands out; the others do not.
    auto* show = find<app::SegmentedControl>(window, "cleanUp.safety");
    // Only the chosen segment is drawn prominently; segment 1 is checked not to use the accent
    // tint in both colour schemes.
    expectProminent(show->segment(show->chosen()));
    inBothSchemes([&](app::ColorScheme scheme) {
        EXPECT_FALSE(drawnInTint(show->segment(1), app::Palette::accent, scheme));
    });
}

TEST_F(CleanUpViewTest, FiltersNarrowTheListAndKeepCollapsedSections) {
    app::CleanUpView* view = openCleanUp();
    scanTo(mixedPlan());
    auto* combo = find<QComboBox>(window, "cleanUp.category");
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i) entries << combo->itemText(i);
    // The empty entry is a separator between the all-categories choice and the categories, each
    // listed with its total.
    EXPECT_EQ(entries, (QStringList{"All categories", "", "App caches, 12 KB", "Logs, 6 KB",
                                    "Developer, 2 MB", "Installers, 80 MB"}));

    // The view records the collapsed logs section, so later filter changes can keep it collapsed.
    view->list()->collapse(view->reviewModel().sectionIndex(CleanCategory::logs));
    settle();
    EXPECT_EQ(view->collapsed(), std::set<CleanCategory>{CleanCategory::logs});

    click("cleanUp.safety.safe");
    EXPECT_EQ(*clean.road().safetyFilter(), app::SafetyFilter::safe);
    // The safe filter drops log3 and dmg, leaving 4 of 6. The logs section's size then counts only
    // log1 and log2, which is 3 KB.
    EXPECT_EQ(text("cleanUp.count"), "4 of 6 items");
    EXPECT_EQ(view->reviewModel()
                  .sectionIndex(CleanCategory::logs)
                  .data(app::ReviewModel::sectionSizeRole),
              "3 KB")
        << "a section shows only its visible part";

    combo->setCurrentIndex(combo->findText("App caches, 12 KB"));
    // setCurrentIndex does not emit activated, so the test emits that signal by hand.
    combo->activated(combo->currentIndex());
    settle();
    EXPECT_EQ(*clean.road().categoryFilter(), CleanCategory::appCaches);
    EXPECT_EQ(text("cleanUp.count"), "1 of 6 items");
    snapshot(window, "cleanup-filtered");

    // Combined with the app caches category, the review filter matches nothing, so the no-matches
    // label replaces the list.
    click("cleanUp.safety.review");
    EXPECT_EQ(text("cleanUp.count"), "0 of 6 items");
    EXPECT_TRUE(find<QLabel>(window, "cleanUp.noMatches")->isVisible());
    EXPECT_FALSE(view->list()->isVisible());
    snapshot(window, "cleanup-nomatches");

    click("cleanUp.safety.all");
    combo->setCurrentIndex(0);
    combo->activated(0);
    settle();
    EXPECT_EQ(*clean.road().categoryFilter(), std::nullopt);
    // Resetting both filters brings every section back, but logs stays collapsed as the user left
    // it.
    EXPECT_FALSE(view->list()->isExpanded(view->reviewModel().sectionIndex(CleanCategory::logs)))
        << "the filters never open a collapsed section";
    EXPECT_TRUE(
        view->list()->isExpanded(view->reviewModel().sectionIndex(CleanCategory::appCaches)));
}

TEST_F(CleanUpViewTest, SectionButtonSelectsAndDeselects) {
    openCleanUp();
    scanTo(mixedPlan());
    auto* select = find<QPushButton>(window, "cleanUp.select.logs");
    EXPECT_EQ(select->text(), "Select all");
    EXPECT_EQ(select->accessibleName(), "Select all Logs");
    // Select all adds every logs item to the selection, which already held the cache and log1,
    // giving four.
    click("cleanUp.select.logs");
    EXPECT_EQ(*clean.road().selection(), (CleanRoad::IDs{"cache", "log1", "log2", "log3"}));
    EXPECT_EQ(find<QPushButton>(window, "cleanUp.select.logs")->text(), "Deselect all");
    EXPECT_EQ(text("cleanUp.selectedCount"), "4 selected");
    // Deselect all removes every logs item, log1 included, which leaves only the cache.
    click("cleanUp.select.logs");
    EXPECT_EQ(*clean.road().selection(), CleanRoad::IDs{"cache"});
    EXPECT_EQ(find<QToolButton>(window, "cleanUp.rescan.logs")->toolTip(),
              "<qt>Scan Logs again; the rest of the list stays as it is</qt>");

    // A section's rescan sends one startScan request whose body contains the logs category.
    find<QToolButton>(window, "cleanUp.rescan.logs")->click();
    settle();
    ASSERT_EQ(agent.pending(), std::vector<std::string>{"startScan"});
    EXPECT_NE(agent.oldest("startScan").json.find("\"logs\""), std::string::npos);
}

TEST_F(CleanUpViewTest, RowClicksAndTheActionMenu) {
    app::CleanUpView* view = openCleanUp();
    scanTo(mixedPlan());
    const QModelIndex log2 = rowOf(view, "log2");
    const QRect rect = view->list()->visualRect(log2);
    // A click at the row's centre, inside the list's viewport, toggles the row into the selection.
    mouseClick(view->list()->viewport(), Qt::LeftButton, {}, rect.center());
    settle();
    EXPECT_TRUE(clean.road().selection()->contains("log2"));
    EXPECT_TRUE(rowOf(view, "log2").data(ItemRowDelegate::selectedRole).toBool());

    std::unique_ptr<QMenu> menu(view->rowMenu(rowOf(view, "dmg")));
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    // Empty texts are separators, and the last entry is the item's reason.
    EXPECT_EQ(texts, (QStringList{"Show in Finder", "", "When Cleaned", "", "Always Clean This",
                                  "Never Clean This", "Exclude from Scans", "", "reason"}));
    QMenu* whenCleaned = entry(menu.get(), "When Cleaned")->menu();
    QStringList actions;
    for (QAction* action : whenCleaned->actions())
        actions << action->text() + (action->isChecked() ? "*" : "");
    // The asterisk marks the checked entry, so dmg's action starts as Delete.
    EXPECT_EQ(actions, (QStringList{"Delete*", "Move to Trash", "Quarantine", "Move to Cloud"}));
    // Choosing Quarantine changes the road's action for dmg, and the row's action role follows it.
    entry(whenCleaned, "Quarantine")->trigger();
    settle();
    const PlanItem& dmg = *view->reviewModel().item(rowOf(view, "dmg"));
    EXPECT_EQ(clean.road().action(dmg), ItemAction::quarantine);
    EXPECT_EQ(rowOf(view, "dmg").data(ItemRowDelegate::actionRole).toInt(),
              static_cast<int>(ItemAction(ItemAction::quarantine).index()))
        << "the row's label follows the chosen action";

    std::unique_ptr<QMenu> docker(view->rowMenu(rowOf(view, "img")));
    texts.clear();
    for (QAction* action : docker->actions()) texts << action->text();
    // The Docker image's menu keeps only the action submenu and the reason, set between
    // separators.
    EXPECT_EQ(texts, (QStringList{"", "When Cleaned", "", "reason"}))
        << "no Finder, rules or exclusion";
    snapshot(window, "cleanup-action-changed");
}

TEST_F(CleanUpViewTest, CleanIsConfirmedWithWhatEachActionDoes) {
    openCleanUp();
    scanTo(mixedPlan());
    auto* cleanButton = find<QPushButton>(window, "cleanUp.clean");
    // 13 KB is the cache's 12,000 bytes plus log1's 1,000 bytes, the two items selected by
    // default.
    EXPECT_EQ(cleanButton->text(), "Clean 13 KB");
    EXPECT_EQ(text("cleanUp.selectedBytes"), "13 KB");
    EXPECT_EQ(text("cleanUp.selectedCount"), "2 selected");

    clean.road().selection().set({});
    settle();
    EXPECT_FALSE(cleanButton->isEnabled());
    EXPECT_EQ(cleanButton->text(), "Clean Zero KB");
    expectLooksDisabled(cleanButton);
    snapshot(window, "cleanup-clean-disabled");
    // With nothing selected, Return opens no confirmation.
    keyClick(window->currentScreen(), Qt::Key_Return);
    settle();
    EXPECT_EQ(dynamic_cast<app::CleanUpView*>(window->currentScreen())->confirmation(), nullptr);

    clean.road().selection().set({"cache", "dmg"});
    settle();
    window->activateWindow();
    keyClick(window->currentScreen(), Qt::Key_Return);
    settle();
    QMessageBox* box = dynamic_cast<app::CleanUpView*>(window->currentScreen())->confirmation();
    ASSERT_NE(box, nullptr);
    // 12,000 + 80,000,000 bytes rounds to 80 MB, and dmg's running app puts Installer in the quit
    // line.
    EXPECT_EQ(box->text(), "Clean 2 items, 80 MB?");
    EXPECT_EQ(box->windowTitle(), "Clean 2 items, 80 MB?");
    EXPECT_EQ(
        box->informativeText(),
        "Frees 80 MB now. Deleted items cannot be restored.\n\nQuit these apps first: Installer.");
    EXPECT_EQ(find<QPushButton>(box, "cleanUp.confirmClean")->text(), "Clean 80 MB");
    // The confirm button carries the destructive role.
    EXPECT_EQ(box->buttonRole(find<QPushButton>(box, "cleanUp.confirmClean")),
              QMessageBox::DestructiveRole);
    snapshot(box, "cleanup-confirm");
    find<QPushButton>(box, "cleanUp.confirmCancel")->click();
    settle();
    EXPECT_EQ(agent.pendingCount("clean"), 0u)
        << "nothing is cleaned before the dialog is confirmed";

    click("cleanUp.clean");
    box = dynamic_cast<app::CleanUpView*>(window->currentScreen())->confirmation();
    ASSERT_NE(box, nullptr);
    find<QPushButton>(box, "cleanUp.confirmClean")->click();
    settle();
    ASSERT_EQ(agent.pendingCount("clean"), 1u);
    // The clean request carries the automatic mode.
    EXPECT_NE(agent.oldest("clean").json.find("\"automatic\""), std::string::npos);
}

TEST_F(CleanUpViewTest, RowsLeaveOneByOneAsTheCleanRuns) {
    app::CleanUpView* view = openCleanUp();
    std::vector<PlanItem> items;
    // Six items of 1,000 bytes each, i0 to i5, all in the default category.
    for (int i = 0; i < 6; ++i)
        items.push_back(planItem("i" + std::to_string(i), "/h/i" + std::to_string(i), 1'000));
    scanTo(plan("p1", items));
    const auto* delegate =
        static_cast<app::ItemRowDelegate*>(find<QTreeView>(window, "cleanUp.list")->itemDelegate());
    // No row spins before the clean starts.
    EXPECT_FALSE(delegate->spinning());
    // The spies count removals and resets from here on, so their later counts cover only the
    // clean.
    QSignalSpy removed(&view->reviewModel(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&view->reviewModel(), &QAbstractItemModel::modelReset);
    start(clean.road().clean(CleanMode::automatic));
    // During the clean, the cleaning bar replaces the action bar and the count reads the rows
    // left. The category filter is disabled and the section select buttons are hidden.
    EXPECT_EQ(find<QStackedWidget>(window, "cleanUp.bar")->currentWidget()->objectName(),
              "cleanUp.cleaningBar");
    EXPECT_TRUE(find<QWidget>(window, "cleanUp.progress")->isVisible());
    EXPECT_EQ(text("cleanUp.count"), "6 left");
    EXPECT_FALSE(find<QComboBox>(window, "cleanUp.category")->isEnabled());
    EXPECT_FALSE(find<QPushButton>(window, "cleanUp.select.app_caches")->isVisible());

    CleanProgress progress;
    progress.planID = "p1";
    progress.active = true;
    progress.totalItems = 6;
    // i0 is done and leaves the list, while i1 failed and stays, marked not cleaned. i2 is working
    // and i3 onward are waiting, which leaves 5 rows.
    progress.finished = {{"i0", ItemStatus::done}, {"i1", ItemStatus::failed}};
    progress.currentItemID = "i2";
    agent.reply<BMResult::CleanProgress>("cleanProgress", progress);
    settle();
    EXPECT_EQ(itemRows(view), 5);
    EXPECT_EQ(text("cleanUp.count"), "5 left");
    EXPECT_EQ(rowOf(view, "i1").data(ItemRowDelegate::cleaningRole).toInt(),
              static_cast<int>(app::RowCleaning::notCleaned));
    EXPECT_EQ(rowOf(view, "i2").data(ItemRowDelegate::cleaningRole).toInt(),
              static_cast<int>(app::RowCleaning::working));
    EXPECT_EQ(rowOf(view, "i3").data(ItemRowDelegate::cleaningRole).toInt(),
              static_cast<int>(app::RowCleaning::waiting));
    EXPECT_TRUE(delegate->spinning()) << "a row is working";
    EXPECT_TRUE(rowOf(view, "i2").data(Qt::AccessibleTextRole).toString().endsWith(", Cleaning"));
    EXPECT_TRUE(
        rowOf(view, "i1").data(Qt::AccessibleTextRole).toString().endsWith(", Not cleaned"));
    // Rows offer no menu while a clean runs.
    EXPECT_EQ(view->rowMenu(rowOf(view, "i3")), nullptr) << "no menu during a clean";
    snapshot(window, "cleanup-cleaning");

    progress.finished.push_back({"i2", ItemStatus::done});
    progress.finished.push_back({"i3", ItemStatus::done});
    progress.currentItemID = "i4";
    // The next poll finishes i2 and i3. Because they are adjacent, they leave as one block, adding
    // a single removal to i0's earlier one for a total of two, with no reset.
    executor.advance(250ms);
    agent.reply<BMResult::CleanProgress>("cleanProgress", progress);
    settle();
    EXPECT_EQ(itemRows(view), 3);
    EXPECT_EQ(removed.count(), 2) << "i2 and i3 leave together as neighbours";
    EXPECT_EQ(reset.count(), 0) << "rows leave where they are";

    agent.reply<BMResult::Operation>(
        "clean", operation("op1", false,
                           {operationItem("/h/i0", 1'000, ItemAction::delete_, ItemStatus::done)}));
    // After the clean reply and 700 ms, the refreshed plan holds only the failed i1, and the
    // screen moves to the result page.
    executor.advance(700ms);
    agent.reply<BMResult::Plan>("getPlan", plan("p1", {items[1]}));
    settle();
    EXPECT_EQ(page(), "cleanUp.resultPage");
    EXPECT_EQ(find<QWidget>(window, "cleanUp.result")->contentsMargins(), QMargins(36, 36, 36, 36));
    snapshot(window, "cleanup-result");
    EXPECT_FALSE(delegate->spinning()) << "no row works once the clean is done";
}

TEST_F(CleanUpViewTest, ASectionCleanedAwayLeavesTheRowsAfterItIntact) {
    app::CleanUpView* view = openCleanUp();
    scanTo(plan("p1", {planItem("c1", "/h/c1", 10), planItem("c2", "/h/c2", 10),
                       planItem("l1", "/h/l1", 10, CleanCategory::logs),
                       planItem("l2", "/h/l2", 10, CleanCategory::logs)}));
    // Two app caches and two logs. Once both caches finish, the app caches section itself is
    // removed.
    start(clean.road().clean(CleanMode::automatic));
    // A persistent index follows l2 through the section's removal, which shows that the logs rows
    // were moved rather than rebuilt.
    const QPersistentModelIndex log2 = rowOf(view, "l2");
    CleanProgress progress;
    progress.planID = "p1";
    progress.active = true;
    progress.totalItems = 4;
    progress.finished = {{"c1", ItemStatus::done}, {"c2", ItemStatus::done}};
    progress.currentItemID = "l1";
    agent.reply<BMResult::CleanProgress>("cleanProgress", progress);
    settle();
    EXPECT_EQ(view->reviewModel().rowCount(), 1);
    EXPECT_FALSE(view->reviewModel().sectionIndex(CleanCategory::appCaches).isValid());
    ASSERT_TRUE(log2.isValid());
    EXPECT_EQ(view->reviewModel().item(log2)->id, "l2");
    EXPECT_EQ(log2.parent(), view->reviewModel().sectionIndex(CleanCategory::logs));
    EXPECT_NE(find<QWidget>(window, "cleanUp.section.logs"), nullptr);
}

TEST_F(CleanUpViewTest, DataIsShownAsWritten) {
    app::CleanUpView* view = openCleanUp();
    // Name, path, reason and running app all carry tags, and each must be shown literally.
    PlanItem item = planItem("x", "/h/<b>x</b>", 5'000);
    item.name = "<b>x</b>";
    item.reason = "<i>why</i>";
    item.runningApp = "<b>App</b>";
    scanTo(plan("p1", {item}));
    EXPECT_EQ(rowOf(view, "x").data(Qt::AccessibleTextRole).toString(), "<b>x</b>");
    const app::ItemRowLook look{.item = view->reviewModel().item(rowOf(view, "x")),
                                .action = ItemAction::delete_};
    const QRect area(0, 0, 600, app::itemRowHeight);
    // The reason's tooltip escapes the tags inside a rich-text wrapper, so the reader sees the raw
    // text.
    EXPECT_EQ(app::itemRowToolTip(area, QPoint(100, 10), look, 7),
              "<qt>&lt;i&gt;why&lt;/i&gt;</qt>");
    snapshot(window, "cleanup-markup");

    click("cleanUp.clean");
    QMessageBox* box = view->confirmation();
    ASSERT_NE(box, nullptr);
    // The informative label is found by the object name QMessageBox gives it; plain-text format
    // keeps <b>App</b> literal.
    auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_TRUE(informative->text().endsWith("Quit these apps first: <b>App</b>."));
    // Rejecting closes the dialog without sending a clean request.
    box->reject();
}

TEST_F(CleanUpViewTest, TenThousandItemsFilterAndScroll) {
    app::CleanUpView* view = openCleanUp();
    std::vector<PlanItem> items;
    items.reserve(10'000);
    for (int i = 0; i < 10'000; ++i) {
        // Categories cycle through five by i % 5, every even i is built with true, and every
        // multiple of 3 needs confirmation. Sizes run from 1 to 10,000 bytes.
        const auto category = CleanCategory::allCases()[static_cast<std::size_t>(i % 5)];
        items.push_back(planItem(
            "id" + std::to_string(i), "/home/me/Library/Caches/item" + std::to_string(i), i + 1,
            category, i % 2 == 0, i % 3 == 0 ? Autonomy::confirm : Autonomy::auto_));
    }
    scanTo(plan("big", std::move(items)));
    EXPECT_EQ(text("cleanUp.count"), "10000 of 10000 items");
    EXPECT_EQ(itemRows(view), 10'000);
    // The range 0 to 9,999 holds 3,334 multiples of 3, so the safe filter leaves 10,000 − 3,334 =
    // 6,666 rows.
    click("cleanUp.safety.safe");
    EXPECT_EQ(text("cleanUp.count"), "6666 of 10000 items");
    EXPECT_EQ(itemRows(view), 6'666);
    // After scrolling to the bottom, the bar sits at its maximum and the last row of the last
    // section lies inside the viewport.
    view->list()->scrollToBottom();
    settle();
    QScrollBar* bar = view->list()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    const app::ReviewModel& model = view->reviewModel();
    const QModelIndex lastSection = model.index(model.rowCount() - 1, 0);
    const QModelIndex last = model.index(model.rowCount(lastSection) - 1, 0, lastSection);
    EXPECT_TRUE(view->list()->viewport()->rect().intersects(view->list()->visualRect(last)));
    snapshot(window, "cleanup-large");
}

TEST_F(CleanUpViewTest, WidgetRowForShortLists) {
    // A standalone row widget with a counting toggle and a recording reveal callback.
    app::ItemIcons icons(Workspace::shared());
    int toggles = 0;
    std::vector<std::string> revealed;
    PlanItem item = planItem("a", "/h/<b>a</b>", 2'000);
    item.name = "<b>a</b>";
    app::ItemRow row(
        app::ItemRowFields{.item = item, .toggle = [&] { ++toggles; }}, icons,
        [&](const std::string& path) { revealed.push_back(path); }, 7, nullptr);
    row.resize(520, app::itemRowHeight);
    row.show();
    EXPECT_EQ(row.accessibleName(), "<b>a</b>");
    // One click toggles once.
    mouseClick(&row, Qt::LeftButton);
    EXPECT_EQ(toggles, 1);
    std::unique_ptr<QMenu> menu(row.contextMenu());
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    EXPECT_EQ(texts, (QStringList{"Show in Finder", "", "reason"}));
    // Show in Finder passes the item's path, tags included, to the reveal callback.
    menu->actions()[0]->trigger();
    EXPECT_EQ(revealed, std::vector<std::string>{"/h/<b>a</b>"});
    snapshot(&row, "itemrow-widget");

    // A waiting row ignores clicks, offers no menu and shows no spinner.
    app::ItemRowFields waiting = row.fields();
    waiting.cleaning = app::RowCleaning::waiting;
    row.setFields(waiting);
    mouseClick(&row, Qt::LeftButton);
    EXPECT_EQ(toggles, 1) << "a waiting row takes no clicks";
    EXPECT_EQ(row.contextMenu(), nullptr);
    EXPECT_FALSE(row.spinning());

    // Only a working row spins and adds Cleaning to its accessible name.
    app::ItemRowFields working = row.fields();
    working.cleaning = app::RowCleaning::working;
    row.setFields(working);
    EXPECT_TRUE(row.spinning());
    EXPECT_EQ(row.accessibleName(), "<b>a</b>, Cleaning");
    row.setFields(waiting);
    EXPECT_FALSE(row.spinning()) << "the spinner stops when the row stops working";
}

}  // namespace
}  // namespace tidora::testing
