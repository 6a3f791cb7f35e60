#pragma once
// The "Scan again" button of the Clean up screen's action bar: a click scans everything again,
// its menu rescans one default category. Disabled while a scan runs. Main thread only.

#include <vector>

#include <QToolButton>

#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"

namespace tidora::app {

class ScanAgainMenu final : public QToolButton {
public:
    // `model` and `executor` must outlive the button; the scans it starts are the model's tasks.
    ScanAgainMenu(CleanModel& model, MainExecutor& executor, QWidget* parent);

private:
    std::vector<Subscription> m_subscriptions;
};

}  // namespace tidora::app
