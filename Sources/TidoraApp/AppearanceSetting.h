#pragma once
// The application's appearance as the user chose it (Settings, stored under "appearance") and as
// it is applied: the Fusion style with a light or a dark palette. Auto follows the desktop's
// colour-scheme preference (the freedesktop settings portal), asked at start and whenever the
// application becomes active without waiting for the answer, and, where the desktop states none
// or has not answered yet, the palette the application started with. Main thread only.

#include <optional>

#include <QObject>
#include <QPalette>

#include "TidoraAppCore/Appearance.h"
#include "TidoraAppCore/Observable.h"
#include "TidoraAppCore/Theme.h"

namespace tidora::app {

class AppearanceSetting {
public:
    // Reads the stored choice, applies it, and asks the portal for Auto.
    AppearanceSetting();

    const Observable<Appearance>& choice() const { return m_choice; }
    // Stores and applies a new choice at once.
    void choose(Appearance appearance);
    // Asks the desktop for its preference again; its answer is applied when Auto is chosen.
    void followDesktop();
    // The scheme now applied; views resolve the theme's colours with it.
    const Observable<ColorScheme>& scheme() const { return m_scheme; }

    static QPalette lightPalette();
    static QPalette darkPalette();

private:
    void apply();

    Observable<Appearance> m_choice{Appearance::system};
    Observable<ColorScheme> m_scheme{ColorScheme::light};
    QPalette m_startPalette;
    // The portal's last answer: dark, light, or none when it states no preference or cannot be asked.
    std::optional<ColorScheme> m_portal;
    // Owns the portal's pending answers; they end with this object.
    QObject m_context;
};

// Whether a palette reads as dark (its window colour is darker than its text).
ColorScheme schemeOf(const QPalette& palette);

}  // namespace tidora::app
