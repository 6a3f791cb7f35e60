#pragma once
// The detail column's screens, made when their sidebar row is chosen and dropped when another is:
// a screen's view state lives exactly as long as it is shown. Screens of later work plug in here;
// until then each is an empty page with its title.

#include <functional>

#include <QWidget>

#include "TidoraAppCore/Shell.h"

namespace tidora::app {

class AppearanceSetting;

// What a screen may use: the shared models, its window's state, the executor its tasks run on,
// and the application's appearance (none leaves the Settings screen a plain page).
struct ScreenContext {
    const AppModels& models;
    WindowState& window;
    MainExecutor& executor;
    AppearanceSetting* appearance = nullptr;
};

// Makes the widget of `screen`, named "screen.<case name>".
using ScreenFactory = std::function<QWidget*(Screen screen, const ScreenContext& context)>;

// The screens as they stand: Overview, Disk usage and Settings, every other one a titled page.
QWidget* makeScreen(Screen screen, const ScreenContext& context);

}  // namespace tidora::app
