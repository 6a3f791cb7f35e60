#pragma once
// The main executor over Qt's event loop: posted work runs as a queued call on the main thread,
// delayed work on a precise single-shot timer, the clock is the steady clock. Make it on the main
// thread once the QApplication exists; destroy it before the QApplication.

#include <memory>

#include <QObject>

#include "TidoraAppCore/MainExecutor.h"

namespace tidora::app {

class QtMainExecutor final : public MainExecutor {
public:
    QtMainExecutor();
    ~QtMainExecutor() override;

    void postAfter(Duration delay, std::function<void()> work) override;
    TimePoint now() const override { return Clock::now(); }

private:
    // Owns the queued calls and timers: they go with it.
    explicit QtMainExecutor(std::shared_ptr<QObject> receiver);

    std::shared_ptr<QObject> m_receiver;
};

}  // namespace tidora::app
