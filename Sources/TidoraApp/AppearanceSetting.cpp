/*
 * Builds the palette the application shows and keeps it matched to the stored choice and to the
 * desktop's answer. The constructor records the palette present at start, switches to Fusion,
 * reads and applies the stored choice, then asks the portal without waiting. apply() turns the
 * choice plus m_portal into a palette, tints its highlight with the accent, installs it and
 * publishes the resulting scheme. choose() runs apply() again, and so does each portal reply that
 * changes m_portal, so observers of scheme() see every switch.
 */
#include "TidoraApp/AppearanceSetting.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

#include "TidoraApp/QtText.h"

namespace tidora::app {

namespace {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalInterface = "org.freedesktop.portal.Settings";

// The portal's value: 1 prefers dark, 2 prefers light, 0 states nothing.
std::optional<ColorScheme> schemeFromPortal(const QVariant& value) {
    QVariant inner = value;
    // Peels off any number of QDBusVariant wrappings around the reply's value; the userType check
    // ends the loop at the first value that is not itself a QDBusVariant.
    while (inner.canConvert<QDBusVariant>() && inner.userType() == qMetaTypeId<QDBusVariant>()) {
        inner = inner.value<QDBusVariant>().variant();
    }
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    // A value that does not convert to a number counts as no preference, the same as 0 or any
    // number other than 1 and 2.
    if (!ok) return std::nullopt;
    if (scheme == 1) return ColorScheme::dark;
    if (scheme == 2) return ColorScheme::light;
    return std::nullopt;
}

}  // namespace

// Equal lightness of window and text counts as light.
ColorScheme schemeOf(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() <
                   palette.color(QPalette::WindowText).lightness()
               ? ColorScheme::dark
               : ColorScheme::light;
}

QPalette AppearanceSetting::lightPalette() {
    // Fusion's own standard palette, so Light looks the same whatever palette the desktop
    // supplies.
    QPalette palette = QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
    palette.setColor(QPalette::Highlight, color(Palette::accent, ColorScheme::light));
    palette.setColor(QPalette::Link, color(Palette::accent, ColorScheme::light));
    return palette;
}

QPalette AppearanceSetting::darkPalette() {
    // Roles not set below keep what a default-constructed QPalette holds.
    QPalette palette;
    const QColor window(0x2A, 0x2D, 0x31);
    const QColor base(0x1E, 0x20, 0x23);
    const QColor text(0xE6, 0xE8, 0xEB);
    const QColor disabled(0x7C, 0x87, 0x98);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    // The bevel shades are derived from the window colour, so they stay relative to it.
    palette.setColor(QPalette::Light, window.lighter(140));
    palette.setColor(QPalette::Midlight, window.lighter(120));
    palette.setColor(QPalette::Mid, window.darker(120));
    palette.setColor(QPalette::Dark, window.darker(160));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x4F, 0xB3, 0xC8));
    palette.setColor(QPalette::HighlightedText, base);
    palette.setColor(QPalette::Link, QColor(0x4F, 0xB3, 0xC8));
    palette.setColor(QPalette::PlaceholderText, disabled);
    // Only these three text roles get the muted colour when disabled; every other role keeps the
    // one colour set above in all groups.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    return palette;
}

// m_startPalette is taken in the member initializer, before the style changes below, so Auto
// without a portal answer uses the palette the application had at launch.
AppearanceSetting::AppearanceSetting() : m_startPalette(QApplication::palette()) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QVariant stored =
        QSettings().value(QString::fromUtf8(appearanceKey.data(), appearanceKey.size()));
    m_choice.set(appearanceFromStored(
        stored.isValid() ? std::optional<std::string_view>(stored.toString().toStdString())
                         : std::nullopt));
    // Applied before the portal is asked, so the window opens with the stored choice; Auto shows
    // the start palette until an answer arrives.
    apply();
    followDesktop();
}

void AppearanceSetting::followDesktop() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus m_portal is left as it was, and Auto keeps its current palette.
    if (!bus.isConnected()) return;
    QDBusMessage read = QDBusMessage::createMethodCall(
        QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
        QString::fromLatin1(portalInterface), QStringLiteral("Read"));
    // Read takes the settings namespace and the key within it.
    read << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // Asked without waiting: the window is drawn first, and a slow or missing portal (which the bus
    // may first try to start) never holds it up. A desktop without the portal answers an error.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), &m_context);
    // m_context is the connection's context, so the lambda never runs once this object, and the
    // this it captures, is gone.
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, &m_context,
        [this](QDBusPendingCallWatcher* answered) {
            // deleteLater and not delete, because the watcher is still emitting finished.
            answered->deleteLater();
            const QDBusMessage reply = answered->reply();
            std::optional<ColorScheme> portal;
            // An error reply, such as a missing portal or the 2000 ms timeout, leaves portal empty
            // and so clears any earlier answer.
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                portal = schemeFromPortal(reply.arguments().constFirst());
            }
            // The same answer as last time skips apply, so asking again does not reinstall an
            // unchanged palette.
            if (portal == m_portal) return;
            m_portal = portal;
            apply();
        });
}

void AppearanceSetting::choose(Appearance appearance) {
    // Written under the same key the constructor reads, so the choice is back at the next start.
    QSettings().setValue(QString::fromUtf8(appearanceKey.data(), appearanceKey.size()),
                         QString::fromUtf8(appearance.raw().data(), appearance.raw().size()));
    m_choice.set(appearance);
    apply();
}

void AppearanceSetting::apply() {
    QPalette palette;
    switch (*m_choice) {
    case Appearance::light: palette = lightPalette(); break;
    case Appearance::dark: palette = darkPalette(); break;
    case Appearance::system:
        // Auto: a dark portal answer gives darkPalette(), a light one lightPalette(), and no
        // answer the start palette.
        if (m_portal)
            palette = *m_portal == ColorScheme::dark ? darkPalette() : lightPalette();
        else
            palette = m_startPalette;
        break;
    }
    // The application's tint: selections and focus in the accent colour.
    const ColorScheme scheme = schemeOf(palette);
    palette.setColor(QPalette::Highlight, color(Palette::accent, scheme));
    palette.setColor(QPalette::HighlightedText,
                     scheme == ColorScheme::dark ? QColor(0x1E, 0x20, 0x23) : QColor(Qt::white));
    // Installed before m_scheme changes, so observers of scheme() already find the new palette in
    // place.
    QApplication::setPalette(palette);
    m_scheme.set(scheme);
}

}  // namespace tidora::app
