/*
 * Maps each Screen to a newly built, parentless widget that the caller adopts. Views get the
 * shared models, the executor and a reveal function. Screens that rely on an optional model or
 * appearance (cloud, disk, settings) fall back to a titled placeholder page when that pointer is
 * null, and so does any screen without its own case.
 */
#include "TidoraApp/ScreenPages.h"

#include <QLabel>
#include <QVBoxLayout>

#include "BMPlatform/HomeFolder.h"
#include "TidoraApp/AppsView.h"
#include "TidoraApp/CleanUpView.h"
#include "TidoraApp/Cloud/CloudView.h"
#include "TidoraApp/DiskUsageView.h"
#include "TidoraApp/HistoryView.h"
#include "TidoraApp/LearningView.h"
#include "TidoraApp/OverviewView.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/QuarantineView.h"
#include "TidoraApp/SettingsView.h"
#include "TidoraApp/SetupView.h"

namespace tidora::app {

namespace {

// The placeholder page is named "screen.<name>". Its heading is 1.6 times the default size and
// bold, and the stretch below it keeps it at the top.
QWidget* titledPage(Screen screen) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("screen.") + qt(name(screen)));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 20, 24, 20);
    QLabel* heading = dataLabel(title(screen), "screenTitle", page);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    layout->addStretch(1);
    return page;
}

}  // namespace

QWidget* makeScreen(Screen screen, const ScreenContext& context) {
    // The lambda holds a reference to the models' reveal object, not a copy, so it stays usable
    // only as long as the models do.
    const auto reveal = [&reveal = context.models.reveal](const std::string& path) {
        reveal.reveal(path);
    };
    switch (screen) {
    // Views are made with no parent; they get one when the caller places them in the detail
    // column.
    case Screen::overview: return new OverviewView(context, nullptr);
    case Screen::cleanUp: return new CleanUpView(context, reveal, nullptr);
    case Screen::setup: return makeSetupScreen(context);
    case Screen::cloud:
        // With a cloud model present, get() on it supplies the view's model, and the home folder
        // path is read fresh each time the screen is made.
        if (context.models.cloud == nullptr) return titledPage(screen);
        return new CloudView(CloudView::Services{.model = context.models.cloud->get(),
                                                 .clean = context.models.clean,
                                                 .executor = context.executor,
                                                 .home = HomeFolder::path()},
                             nullptr);
    case Screen::disk:
        if (context.models.disk == nullptr) return titledPage(screen);
        return new DiskUsageView(*context.models.disk, context.executor, reveal, nullptr);
    case Screen::settings:
        if (context.appearance == nullptr) return titledPage(screen);
        return new SettingsView(context.models.clean, context.models.approvals, *context.appearance,
                                context.executor, nullptr);
    case Screen::quarantine:
        return new QuarantineView(context.models.clean, context.executor, nullptr);
    case Screen::apps:
        return new AppsView(context.models.apps, context.models.clean, context.executor, reveal,
                            nullptr);
    case Screen::learning:
        return new LearningView(context.models.learning, context.executor, nullptr);
    case Screen::history: return new HistoryView(context.models.clean, context.executor, nullptr);
    // Any screen without its own case gets the titled placeholder.
    default: return titledPage(screen);
    }
}

}  // namespace tidora::app
