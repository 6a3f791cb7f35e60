#pragma once
// The small pieces every list of plan items draws alike: the capsule label (Badge, and the item's
// SafetyPill), the item's icon (ItemIcon) and the label of its clean action (ActionLabel). Each
// exists as a widget for forms and as a paint function that the review list's delegate calls, so
// that a row looks the same drawn either way. Main thread only.

#include <optional>
#include <string>
#include <string_view>

#include <QColor>
#include <QFont>
#include <QWidget>

#include "BMProtocol/CleanPlan.h"
#include "TidoraAppCore/ItemIcons.h"
#include "TidoraAppCore/Theme.h"

class QPainter;

namespace tidora::app {

// The capsule's font: the base font a little smaller, semibold.
QFont capsuleFont(const QFont& base);
// The capsule's size for a text in that font.
QSize capsuleSize(const QString& text, const QFont& base);
// The text in `color`, inset 6 by 2, on a capsule of the same colour at 12 % opacity, at `topLeft`.
void paintCapsule(QPainter& painter, QPoint topLeft, const QString& text, const QColor& color,
                  const QFont& base);

// The item's icon, `size` square: a Docker symbol in Docker blue, the application's icon, or the
// category's symbol in its tint on a rounded square of the colour at 12 %.
void paintItemIcon(QPainter& painter, QRect square, const PlanItem& item, ItemIcons& icons,
                   ColorScheme scheme);

// The symbol `symbol` in `tint` alone, filling `square`.
void paintTintedSymbol(QPainter& painter, QRect square, std::string_view symbol,
                       const QColor& tint);

// The action label: symbol and title in a smaller font, in the accent colour when the action was
// changed, else secondary; `width` wide, aligned leading.
void paintActionLabel(QPainter& painter, QRect area, ItemAction action, bool changed,
                      const QPalette& palette);
inline constexpr int actionLabelWidth = 104;

// A coloured capsule with a short text.
class Badge : public QWidget {
public:
    Badge(std::string text, DynamicColor color, QWidget* parent);

    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    DynamicColor m_color;
};

// The item's safety label as a badge, with the item's reason as its tool tip.
class SafetyPill final : public Badge {
public:
    SafetyPill(const PlanItem& item, QWidget* parent);
};

class ItemIcon final : public QWidget {
public:
    // `icons` must outlive the widget.
    ItemIcon(PlanItem item, int size, ItemIcons& icons, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlanItem m_item;
    ItemIcons& m_icons;
};

// What the clean will do to an item, with its explanation as the tool tip.
class ActionLabel final : public QWidget {
public:
    // `docker`: the item is a Docker object; `days`: the quarantine period the help names.
    ActionLabel(ItemAction action, bool changed, bool docker, std::int64_t days, QWidget* parent);

    QString title() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ItemAction m_action;
    bool m_changed;
};

}  // namespace tidora::app
