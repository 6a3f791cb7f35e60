#pragma once
// The base of the clean's panels (its progress and its result): a widget over the clean-up model
// that sets its own colours again after each change of its palette and does its work only while
// it is in view, starting it each time it is shown and stopping it each time it is hidden.
//
// Main thread only. The model and the executor must outlive the panel.

#include <QWidget>

#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/MainExecutor.h"

namespace tidora::app {

class CleanPanel : public QWidget {
protected:
    CleanPanel(CleanModel& model, MainExecutor& executor, QWidget* parent);

    CleanModel& model() const { return m_model; }
    MainExecutor& executor() const { return m_executor; }

    // Each time the panel is shown, and each time it is hidden.
    virtual void appeared() = 0;
    virtual void disappeared() = 0;
    // The colours the panel sets by hand, from its palette. The panel calls it once its
    // widgets are made, and the base after each change of the palette.
    virtual void applyColors() = 0;

    void showEvent(QShowEvent* event) final;
    void hideEvent(QHideEvent* event) final;
    void changeEvent(QEvent* event) final;

private:
    CleanModel& m_model;
    MainExecutor& m_executor;
};

}  // namespace tidora::app
