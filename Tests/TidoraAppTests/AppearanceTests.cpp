// What the screens look like across an appearance switch: colours set by hand follow it, the
// symbols are the application's own pictures in the palette's colours, the elapsed time is
// fainter than secondary text, and the capacity bar's free space stands apart from the window.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "ScreenFixture.h"
#include "TintChecks.h"
#include "TidoraApp/CapacityBar.h"
#include "TidoraApp/CleanProgressView.h"
#include "TidoraApp/Symbols.h"
#include "TidoraAppCore/ApprovalTexts.h"
#include "TidoraAppCore/History.h"
#include "TidoraAppCore/ItemIcons.h"
#include "TidoraAppCore/ItemRowTexts.h"
#include "TidoraAppCore/SetupChecklist.h"

namespace tidora::testing {
namespace {

using app::ColorScheme;

// Adds nothing to ScreenFixture; it only groups these screen tests under their own name.
class Appearance : public ScreenFixture {};

// `colour` drawn over `background` at its own transparency.
QColor over(const QColor& colour, const QColor& background) {
    // Blends with the usual alpha formula and returns an opaque result: a channel of 0 at alpha
    // 0.5 over a background channel of 1 gives 0.5. Contrast is then measured against what the eye
    // actually sees, not against a translucent colour.
    const double a = colour.alphaF();
    return QColor::fromRgbF(static_cast<float>(colour.redF() * a + background.redF() * (1 - a)),
                            static_cast<float>(colour.greenF() * a + background.greenF() * (1 - a)),
                            static_cast<float>(colour.blueF() * a + background.blueF() * (1 - a)));
}

// Checks colours before and after the agent answers, and under each colour scheme via
// inBothSchemes. This matters because colours set by hand would otherwise stay fixed when the
// scheme changes.
TEST_F(Appearance, ColoursSetByHandFollowASwitch) {
    app::MainWindow* window = openWindow();
    settle();
    // The Overview while the agent has not answered: Scan is prominent but cannot be pressed.
    auto* scan = find<QPushButton>(window, "overview.scan");
    expectLooksDisabled(scan);
    auto* hint = find<QLabel>(window, "overview.setupHint");
    inBothSchemes([&](ColorScheme scheme) {
        EXPECT_EQ(hint->palette().color(QPalette::WindowText),
                  app::color(app::Palette::review, scheme));
    });
    snapshot(window, "overview-setup-hint");

    // Only after the doctor reply reports the permission as granted does Scan turn from looking
    // disabled to prominent, so this reply must come before expectProminent.
    start(controller.refresh());
    agent.reply<BMResult::Doctor>("doctor", doctorReport(PermissionState::granted));
    settle();
    expectProminent(scan);

    // A running scan shows the footer progress bar and the percentage label, and both must take
    // the accent colour of the current scheme.
    start(clean.road().scan());
    auto* footer = find<QProgressBar>(window, "footerProgress");
    inBothSchemes([&](ColorScheme scheme) {
        EXPECT_EQ(footer->palette().color(QPalette::Highlight),
                  app::color(app::Palette::accent, scheme));
        auto* percent = find<QLabel>(window, "overview.percent");
        EXPECT_EQ(percent->palette().color(QPalette::WindowText),
                  app::color(app::Palette::accent, scheme));
    });
}

// Both the secondary and the elapsed text colours are blended over the window first. The elapsed
// time must then contrast less than the secondary text, yet stay above a ratio of 1.5.
TEST_F(Appearance, TheElapsedTimeIsFainterThanSecondaryText) {
    app::CleanProgressView view(clean, executor, app::CleanProgressView::Style::full, nullptr);
    view.show();
    settle();
    auto* elapsed = find<QLabel>(&view, "cleanProgress.elapsed");
    inBothSchemes([&](ColorScheme) {
        const QColor window = view.palette().color(QPalette::Window);
        const QColor secondary = over(view.palette().color(QPalette::PlaceholderText), window);
        const QColor tertiary = over(elapsed->palette().color(QPalette::WindowText), window);
        EXPECT_LT(app::contrastRatio(tertiary, window), app::contrastRatio(secondary, window));
        EXPECT_GT(app::contrastRatio(tertiary, window), 1.5) << "still readable";
    });
}

// With 900 of 1000 free, the free segment covers most of the 400-point bar and ends it. So both
// probes, the last column at mid-height and the top row at mid-width, land on its edge, and each
// must differ from the window by a distance of more than 30.
TEST_F(Appearance, TheCapacityBarsFreeSpaceStandsApartFromTheWindow) {
    app::CapacityBar bar(nullptr);
    bar.resize(400, 16);
    bar.setCapacity(app::DiskCapacity{.name = "Disk", .total = 1000, .available = 900}, {});
    bar.show();
    settle();
    inBothSchemes([&](ColorScheme) {
        const QImage shot = bar.grab().toImage();
        const QColor window = bar.palette().color(QPalette::Window);
        // The free segment ends the bar: its last column is its outline.
        EXPECT_GT(distance(shot.pixelColor(shot.width() - 1, shot.height() / 2), window), 30);
        EXPECT_GT(distance(shot.pixelColor(shot.width() / 2, 0), window), 30);
    });
}

// Every symbol the screens name: the screens, categories, step states, actors, actions, Docker
// objects and the literal names of the views.
std::set<std::string> usedSymbols() {
    // A set removes names that several sources share, so each picture is drawn and compared only
    // once.
    std::set<std::string> names{"magnifyingglass",
                                "lock.fill",
                                "chevron.right",
                                "arrow.clockwise",
                                "exclamationmark.triangle.fill",
                                "checkmark.circle.fill",
                                "checkmark",
                                "folder",
                                "doc",
                                "minus.circle",
                                "folder.badge.plus",
                                "icloud.and.arrow.up",
                                "externaldrive.badge.icloud",
                                "person.crop.circle",
                                "info.circle",
                                "arrow.down.circle",
                                "arrow.up.circle",
                                "xmark",
                                "trash",
                                "icloud",
                                "tray",
                                "app",
                                "terminal",
                                "sparkles"};
    // These loops go over every case of each enumeration, so a case added later is checked without
    // this list being edited.
    for (const app::Screen screen : app::allScreens) names.emplace(app::symbol(screen));
    for (const CleanCategory category : CleanCategory::allCases())
        names.emplace(app::symbol(category));
    for (const app::StepStatus status : {app::StepStatus::done, app::StepStatus::actionNeeded,
                                         app::StepStatus::pending, app::StepStatus::error}) {
        names.emplace(app::symbol(status));
    }
    for (const auto tone :
         {app::SetupMessage::Tone::warning, app::SetupMessage::Tone::confirmation}) {
        names.emplace(app::symbol(tone));
    }
    for (const ClientKind kind : ClientKind::allCases()) {
        names.emplace(app::History::actorSymbol(kind));
        names.emplace(app::ApprovalTexts::requesterSymbol(
            ClientInfo{.kind = kind, .name = "x", .version = "1"}));
    }
    for (const ItemAction action : ItemAction::allCases())
        names.emplace(app::ItemRowTexts::actionSymbol(action));
    for (const DockerItem::Kind kind : DockerItem::Kind::allCases()) {
        // Only the docker kind varies between these plan items, so each symbol differs only
        // because of the kind.
        PlanItem item = planItem("d", "docker:x", 1, CleanCategory::developer);
        item.docker = DockerItem{.kind = kind, .reference = "x"};
        names.emplace(app::ItemIcons::symbol(item).name);
    }
    return names;
}

// Every used name must exist, and at 24 points in black it must ink more than 20 pixels with alpha
// over 128. It must also differ from every picture drawn before it, a pairwise check over the
// whole set. An unknown name yields a null icon, with no fallback picture.
TEST(Symbols, EveryNameTheScreensUseHasAPictureOfItsOwn) {
    std::vector<std::pair<std::string, QImage>> drawn;
    for (const std::string& name : usedSymbols()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(app::hasSymbol(name));
        const QImage image = app::symbolPixmap(name, Qt::black, 24).toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                inked += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
        }
        EXPECT_GT(inked, 20) << "draws something";
        for (const auto& [other, picture] : drawn)
            EXPECT_NE(image, picture) << "the same picture as " << other;
        drawn.emplace_back(name, image);
    }
    EXPECT_FALSE(app::hasSymbol("no.such.symbol"));
    EXPECT_TRUE(app::symbolIcon("no.such.symbol").isNull()) << "never another picture in its place";
}

// Pixel (12, 17) lies in the padlock's solid body. Only the RGB values are compared, so alpha from
// antialiasing does not matter. Normal mode must match WindowText and Selected mode
// HighlightedText, in each scheme.
TEST(Symbols, IconsTakeThePalettesTextColourForTheirState) {
    inBothSchemes([](ColorScheme) {
        const QIcon icon = app::symbolIcon("lock.fill");
        const QPalette palette = QApplication::palette();
        // The padlock's body is solid: its centre shows the colour.
        const auto centre = [&](QIcon::Mode mode) {
            return icon.pixmap(24, 24, mode).toImage().pixelColor(12, 17);
        };
        EXPECT_EQ(centre(QIcon::Normal).rgb(), palette.color(QPalette::WindowText).rgb());
        EXPECT_EQ(centre(QIcon::Selected).rgb(), palette.color(QPalette::HighlightedText).rgb());
    });
}

}  // namespace
}  // namespace tidora::testing
