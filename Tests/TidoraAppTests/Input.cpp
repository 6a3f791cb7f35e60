/*
 * Passes each click and key press straight to QTest's function of the same name, with the same
 * arguments.
 */
#include "Input.h"

#include <QTest>

namespace tidora::testing {

void mouseClick(QWidget* widget, Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                QPoint at) {
    QTest::mouseClick(widget, button, modifiers, at);
}

void keyClick(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(widget, key, modifiers);
}

}  // namespace tidora::testing
