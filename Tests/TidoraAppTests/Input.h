#pragma once
// A person's clicks and key presses on the screens, sent as Qt's test library sends them. Kept out
// of the screen tests so that each does not compile the whole test library's header.

#include <QPoint>
#include <Qt>

class QWidget;

namespace tidora::testing {

// Presses and releases `button` at `at` (the widget's centre when null).
void mouseClick(QWidget* widget, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {},
                QPoint at = QPoint());

// Presses and releases `key` with `modifiers` held.
void keyClick(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

}  // namespace tidora::testing
