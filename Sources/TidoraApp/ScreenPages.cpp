#include "TidoraApp/ScreenPages.h"

#include <QLabel>
#include <QVBoxLayout>

#include "TidoraApp/AppsView.h"
#include "TidoraApp/CleanUpView.h"
#include "TidoraApp/HistoryView.h"
#include "TidoraApp/LearningView.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/QuarantineView.h"
#include "TidoraApp/SetupView.h"

namespace tidora::app {

namespace {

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
    switch (screen) {
    case Screen::cleanUp:
        return new CleanUpView(context, [&reveal = context.models.reveal](const std::string& path) { reveal.reveal(path); },
                               nullptr);
    case Screen::setup: return makeSetupScreen(context);
    case Screen::quarantine: return new QuarantineView(context.models.clean, context.executor, nullptr);
    case Screen::apps:
        return new AppsView(context.models.apps, context.models.clean, context.executor,
                            [&reveal = context.models.reveal](const std::string& path) { reveal.reveal(path); }, nullptr);
    case Screen::learning: return new LearningView(context.models.learning, context.executor, nullptr);
    case Screen::history: return new HistoryView(context.models.clean, context.executor, nullptr);
    default: return titledPage(screen);
    }
}

}  // namespace tidora::app
