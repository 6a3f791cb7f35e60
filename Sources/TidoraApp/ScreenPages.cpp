#include "TidoraApp/ScreenPages.h"

#include <QLabel>
#include <QVBoxLayout>

#include "BMPlatform/HomeFolder.h"
#include "TidoraApp/CleanUpView.h"
#include "TidoraApp/Cloud/CloudView.h"
#include "TidoraApp/QtText.h"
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
    case Screen::cloud:
        if (context.models.cloud == nullptr) return titledPage(screen);
        return new CloudView(CloudView::Services{.model = context.models.cloud->get(),
                                                 .clean = context.models.clean,
                                                 .executor = context.executor,
                                                 .home = HomeFolder::path()},
                             nullptr);
    default: return titledPage(screen);
    }
}

}  // namespace tidora::app
