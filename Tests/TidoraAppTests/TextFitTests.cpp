// Texts get the room they need, at any window size: wrapped labels their whole height, words of a
// column their width, and texts elided to fit are elided again, or shown whole, at each resize.

#include <gtest/gtest.h>

#include <string>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTreeView>

#include "ScreenFixture.h"
#include "TintChecks.h"
#include "TidoraApp/ScreenParts.h"

namespace tidora::testing {
namespace {

class TextFit : public ScreenFixture {
protected:
    // Resizes before choosing the screen and settles once, so the returned window shows that
    // screen already laid out at `size`.
    app::MainWindow* openOn(app::Screen screen, QSize size) {
        app::MainWindow* window = openWindow();
        window->resize(size);
        window->state().screen().set(screen);
        settle();
        return window;
    }
};

// Every label shown inside `root` is at least as tall as its text needs at its width.
void expectLabelsFit(QWidget* root) {
    // `findChildren` searches all descendants. Labels hidden under `root` or with no text need no
    // room, so they are skipped.
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty()) continue;
        // A wrapped label's height depends on its current width, so it is asked for the height at
        // that width; an unwrapped label just needs its size hint's height.
        const int needed =
            label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        EXPECT_GE(label->height(), needed)
            << label->objectName().toStdString() << ": " << label->text().toStdString();
    }
}

TEST_F(TextFit, TheOverviewsInvitationFitsAtEveryWindowSize) {
    // 860x580 is the window's minimum size, so the smallest and several larger sizes are all
    // covered.
    for (const QSize size :
         {QSize(1080, 720), QSize(1180, 760), QSize(1400, 900), QSize(860, 580)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        app::MainWindow* window = openOn(app::Screen::overview, size);
        // The labels are checked again after each appearance is applied, since the palette change
        // and its events come before the check.
        inBothSchemes([&](app::ColorScheme) {
            settle();
            expectLabelsFit(find<QWidget>(window, "overview.idle"));
        });
        // Only the 1400x900 pass is saved as a snapshot.
        if (size == QSize(1400, 900)) snapshot(window, "overview-large-window");
    }
}

TEST_F(TextFit, AScanAreasDescriptionIsElidedAgainAtEachResize) {
    app::MainWindow* window = openOn(app::Screen::overview, QSize(860, 580));
    auto* detail = find<app::ElidedLabel>(window, "route.detail");
    const QString whole = detail->text();
    // While the minimum size is still set, this resize is held at 860 wide. The minimum is then
    // dropped so that the 620-wide resize takes effect.
    window->resize(600, 580);
    window->setMinimumSize(0, 0);
    window->resize(620, 580);
    settle();
    // Elision is required only when the whole text is wider than the label at 620. If it still
    // fits, nothing is checked at this size.
    if (detail->fontMetrics().horizontalAdvance(whole) > detail->width()) {
        EXPECT_NE(detail->shownText(), whole);
        EXPECT_TRUE(detail->shownText().contains(QChar(0x2026)));
    }
    window->resize(1400, 900);
    settle();
    // Widening again must bring back the whole text, so the label elides from its full text at
    // each resize and not from what it last showed.
    EXPECT_EQ(detail->shownText(), whole) << "widened again";
    snapshot(window, "overview-route-wide");
}

TEST_F(TextFit, HistoryWordsFitTheirColumns) {
    app::MainWindow* window = openOn(app::Screen::history, QSize(1080, 720));
    std::vector<OperationItem> items;
    // One item for each pair of action and status puts every action and status word in the list.
    // The status name in the path keeps the items distinct.
    for (const ItemAction action : ItemAction::allCases()) {
        for (const ItemStatus status : ItemStatus::allCases()) {
            items.push_back(
                operationItem("/home/u/Library/Caches/com.example." + std::string(status.raw()),
                              1'000, action, status));
        }
    }
    agent.reply<BMResult::History>("history", {operation("op1", false, items)});
    settle();
    auto* tree = find<QTreeView>(window, "history.list");
    // Top-level row 0 is the operation, and its items are its children, so it is expanded before
    // they are measured.
    const QModelIndex first = tree->model()->index(0, 0);
    tree->expand(first);
    settle();
    // This is the horizontal text margin on each side of a cell, the focus-frame margin plus 1,
    // doubled. A metric of 2 gives 2 * (2 + 1) = 6 pixels.
    const int margins =
        2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
    const QFontMetrics metrics(tree->font());
    for (int row = 0; row < tree->model()->rowCount(first); ++row) {
        // Only columns 0 and 1, the ones holding single words, are checked against their text
        // widths.
        for (const int column : {0, 1}) {
            const QModelIndex cell = tree->model()->index(row, column, first);
            const QString word = cell.data().toString();
            EXPECT_GE(tree->visualRect(cell).width(), metrics.horizontalAdvance(word) + margins)
                << word.toStdString();
        }
    }
    snapshot(window, "history-expanded");
}

TEST_F(TextFit, ALongApplicationNameEndsInAnEllipsis) {
    app::MainWindow* window = openOn(app::Screen::apps, QSize(1080, 720));
    InstalledApp app;
    app.name = "An Application With A Name Far Longer Than Any Header Could Ever Hold In One Line";
    app.bundleID = "com.example.long";
    app.version = "1.0";
    app.path = "/Applications/Long.app";
    app.canUninstall = true;
    agent.reply<BMResult::Apps>("listApps", {app});
    settle();
    // The header shows the app whose path is selected, so selecting the path fills `apps.name`.
    apps.selectedPath().set(app.path);
    settle();
    auto* name = find<app::ElidedLabel>(window, "apps.name");
    // `text` keeps the full name while `shownText` is what is drawn, so eliding never loses the
    // name.
    EXPECT_EQ(name->text().toStdString(), app.name);
    EXPECT_TRUE(name->shownText().endsWith(QChar(0x2026)));
    // The elided form must also fit inside the label's width, not just end in an ellipsis.
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->shownText()), name->width());
    snapshot(window, "apps-long-name");
}

}  // namespace
}  // namespace tidora::testing
