/*
 * Hands Qt's show and hide events to the subclass's appeared and disappeared hooks after the base
 * handling, and calls applyColors again whenever the palette changes.
 */
#include "TidoraApp/CleanPanel.h"

#include <QEvent>

namespace tidora::app {

CleanPanel::CleanPanel(CleanModel& model, MainExecutor& executor, QWidget* parent)
    : QWidget(parent), m_model(model), m_executor(executor) {}

void CleanPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    appeared();
}

void CleanPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    disappeared();
}

void CleanPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColors();
}

}  // namespace tidora::app
