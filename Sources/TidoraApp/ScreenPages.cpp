#include "TidoraApp/ScreenPages.h"

#include <QDesktopServices>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "BMCoding/PathText.h"
#include "TidoraApp/CleanUpView.h"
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

// Opens the folder that holds the file.
void openParentFolder(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(qt(PathText::parent(path))));
}

}  // namespace

QWidget* makeScreen(Screen screen, const ScreenContext& context) {
    switch (screen) {
    case Screen::cleanUp: return new CleanUpView(context, &openParentFolder, nullptr);
    case Screen::setup: return makeSetupScreen(context);
    default: return titledPage(screen);
    }
}

}  // namespace tidora::app
