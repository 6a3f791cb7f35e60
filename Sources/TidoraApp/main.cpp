// Tidora, the desktop application. A launch while another instance runs hands its arguments (the
// "tidora://" addresses the desktop opens) to that one and ends, before anything needs a display.

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>

#include "BMPlatform/RuntimeFolder.h"
#include "TidoraApp/FirstPaintReport.h"
#include "TidoraApp/MainWindow.h"
#include "TidoraApp/TidoraApplication.h"
#include "TidoraAppCore/InstanceRelay.h"

int main(int argc, char** argv) {
    using namespace tidora;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        // Options belong to the toolkit; only addresses travel.
        if (argv[i][0] != '-') arguments.emplace_back(argv[i]);
    }
    try {
        if (app::InstanceRelay::send(RuntimeFolder::socketPath(app::InstanceRelay::serviceName),
                                     arguments))
            return 0;
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "Tidora: %s\n", e.what());
        return 1;
    }

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tidora"));
    QApplication::setApplicationName(QStringLiteral("Tidora"));
    QApplication::setDesktopFileName(QStringLiteral("com.tidora.app"));
    // Closing the last window ends the application, as the window group does.
    QApplication::setQuitOnLastWindowClosed(true);

    app::TidoraApplication tidora;
    app::reportFirstPaint(tidora.openWindow());
    if (!arguments.empty()) tidora.handle(arguments);
    return QApplication::exec();
}
