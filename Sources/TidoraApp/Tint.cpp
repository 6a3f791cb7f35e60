/*
 * Keeps hand-picked widget colours in step with the light or dark scheme. An AppearanceFollower is
 * a child object filtering its widget's palette events and reruns an action on each change; a
 * WidgetTint, one per widget and found by object name, records which palette roles it manages and
 * their theme colours, and rewrites the widget's palette through its own follower. contrastRatio
 * and readableOn choose white or a dark text colour for a fill by relative luminance.
 */
#include "TidoraApp/Tint.h"

#include <cmath>
#include <map>
#include <set>
#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QWidget>

#include "TidoraApp/AppearanceSetting.h"
#include "TidoraApp/QtText.h"

namespace tidora::app {

namespace {

// Only the Active and Inactive groups are tinted; the Disabled group keeps the palette's own
// colours.
constexpr std::array<QPalette::ColorGroup, 2> tintedGroups{QPalette::Active, QPalette::Inactive};

// The dark scheme's base colour: text on a light fill.
constexpr QColor darkText(0x1E, 0x20, 0x23);

// A role's bit in the resolve mask is role plus NColorRoles times group, so role 3 in group 1 sits
// at bit NColorRoles + 3.
QPalette::ResolveMask bit(QPalette::ColorGroup group, QPalette::ColorRole role) {
    return QPalette::ResolveMask{1}
           << (static_cast<int>(role) +
               static_cast<int>(QPalette::NColorRoles) * static_cast<int>(group));
}

// Runs its action whenever the palette of the widget it watches changes, never inside itself.
class AppearanceFollower final : public QObject {
public:
    // Parented to the widget, so it is deleted with it.
    AppearanceFollower(QWidget* widget, std::function<void()> apply)
        : QObject(widget), m_apply(std::move(apply)) {
        widget->installEventFilter(this);
    }

    // m_running blocks reentry: the action may call setPalette, which sends another PaletteChange
    // to this filter while the action is still running.
    void run() {
        if (m_running) return;
        m_running = true;
        m_apply();
        m_running = false;
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange ||
            event->type() == QEvent::ApplicationPaletteChange)
            run();
        // Returning false lets the widget handle the event as usual.
        return false;
    }

private:
    std::function<void()> m_apply;
    bool m_running = false;
};

// The colours a widget was given by hand, kept as theme values so that a switch resolves them anew.
class WidgetTint final : public QObject {
public:
    explicit WidgetTint(QWidget* widget) : QObject(widget), m_widget(widget) {
        setObjectName(QStringLiteral("tidora.tint"));
        m_follower = new AppearanceFollower(widget, [this] { apply(); });
    }

    // There is at most one WidgetTint per widget, looked up among its direct children by object
    // name and created on first use.
    static WidgetTint& of(QWidget* widget) {
        auto* tint = widget->findChild<WidgetTint*>(QStringLiteral("tidora.tint"),
                                                    Qt::FindDirectChildrenOnly);
        return tint != nullptr ? *tint : *new WidgetTint(widget);
    }

    // The role stays managed after its tint is removed, so apply() clears its resolve bits and it
    // falls back to the inherited colour.
    void setRole(QPalette::ColorRole role, std::optional<DynamicColor> tint) {
        m_managed.insert(role);
        if (tint)
            m_roles[role] = *tint;
        else
            m_roles.erase(role);
        m_follower->run();
    }

    void setProminent(std::optional<DynamicColor> fill) {
        m_managed.insert(QPalette::Button);
        m_managed.insert(QPalette::ButtonText);
        m_prominent = fill;
        m_follower->run();
    }

private:
    // The managed roles' resolve bits are cleared first so that roles without a tint inherit
    // again, then tinted roles are set explicitly in the current scheme. setPalette sends a
    // PaletteChange back to the follower, which its m_running flag ignores.
    void apply() {
        const ColorScheme scheme = appliedScheme();
        QPalette look = m_widget->palette();
        QPalette::ResolveMask mask = look.resolveMask();
        for (const QPalette::ColorRole role : m_managed) {
            for (const QPalette::ColorGroup group : tintedGroups) mask &= ~bit(group, role);
        }
        look.setResolveMask(mask);
        const auto set = [&look](QPalette::ColorRole role, const QColor& value) {
            for (const QPalette::ColorGroup group : tintedGroups) look.setColor(group, role, value);
        };
        for (const auto& [role, tint] : m_roles) set(role, color(tint, scheme));
        if (m_prominent) {
            const QColor fill = color(*m_prominent, scheme);
            set(QPalette::Button, fill);
            set(QPalette::ButtonText, readableOn(fill));
        }
        m_widget->setPalette(look);
    }

    QWidget* m_widget;
    AppearanceFollower* m_follower;
    std::set<QPalette::ColorRole> m_managed;
    std::map<QPalette::ColorRole, DynamicColor> m_roles;
    std::optional<DynamicColor> m_prominent;
};

// The relative luminance of an sRGB colour.
double luminance(const QColor& colour) {
    // Converts a gamma-encoded channel in 0 to 1 to linear light before weighting.
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

}  // namespace

ColorScheme appliedScheme() { return schemeOf(QApplication::palette()); }

// The follower is owned by the widget and runs once immediately, so the first look is set without
// waiting for a palette change.
void followAppearance(QWidget* widget, std::function<void()> apply) {
    (new AppearanceFollower(widget, std::move(apply)))->run();
}

void tintRole(QWidget* widget, QPalette::ColorRole role, std::optional<DynamicColor> tint) {
    WidgetTint::of(widget).setRole(role, tint);
}

void setProminent(QAbstractButton* button, std::optional<DynamicColor> tint) {
    WidgetTint::of(button).setProminent(tint);
}

// Always 1 or more, whatever the order of the arguments: the same colour twice gives 1, white
// against black gives 1.05 / 0.05 = 21.
double contrastRatio(const QColor& a, const QColor& b) {
    const double first = luminance(a) + 0.05;
    const double second = luminance(b) + 0.05;
    return first > second ? first / second : second / first;
}

// On a tie the fill gets white.
QColor readableOn(const QColor& fill) {
    const QColor white(Qt::white);
    return contrastRatio(white, fill) >= contrastRatio(darkText, fill) ? white : darkText;
}

}  // namespace tidora::app
