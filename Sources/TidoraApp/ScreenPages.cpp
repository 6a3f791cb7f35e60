#include "TidoraApp/ScreenPages.h"

#include <QLabel>
#include <QVBoxLayout>

#include "BMPlatform/HomeFolder.h"
#include "TidoraApp/Cloud/CloudView.h"
#include "TidoraApp/QtText.h"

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
    if (screen == Screen::cloud && context.models.cloud != nullptr) {
        return new CloudView(CloudView::Services{.model = context.models.cloud->get(),
                                                 .clean = context.models.clean,
                                                 .executor = context.executor,
                                                 .home = HomeFolder::path()},
                             nullptr);
    }
    return titledPage(screen);
}

}  // namespace tidora::app
