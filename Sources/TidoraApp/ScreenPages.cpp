#include "TidoraApp/ScreenPages.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "TidoraApp/DiskUsageView.h"
#include "TidoraApp/OverviewView.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/SettingsView.h"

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
    if (screen == Screen::overview) {
        return new OverviewView(context.models.clean, context.models.agent, context.window, context.executor, nullptr);
    }
    if (screen == Screen::disk && context.models.disk != nullptr) {
        // Shows the folder that holds the file until the application has a way to select it.
        const auto reveal = [](const std::string& path) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(qt(path)).absolutePath()));
        };
        return new DiskUsageView(*context.models.disk, context.executor, reveal, nullptr);
    }
    if (screen == Screen::settings && context.appearance != nullptr) {
        return new SettingsView(context.models.clean, context.models.approvals, *context.appearance, context.executor,
                                nullptr);
    }
    return titledPage(screen);
}

}  // namespace tidora::app
