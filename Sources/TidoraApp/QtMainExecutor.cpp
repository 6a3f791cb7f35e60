#include "TidoraApp/QtMainExecutor.h"

#include <chrono>

#include <QMetaObject>
#include <QTimer>

namespace tidora::app {

QtMainExecutor::QtMainExecutor() : QtMainExecutor(std::make_shared<QObject>()) {}

// The wake-up runs under the mailbox's lock, from any thread: a queued call to the receiver is
// safe while the receiver lives, and the mailbox closes (no more wake-ups) before it goes.
QtMainExecutor::QtMainExecutor(std::shared_ptr<QObject> receiver)
    : MainExecutor([receiver = receiver.get(), this] {
          QMetaObject::invokeMethod(
              receiver, [this] { drainMailbox(); }, Qt::QueuedConnection);
      }),
      m_receiver(std::move(receiver)) {}

QtMainExecutor::~QtMainExecutor() { shutdown(); }

void QtMainExecutor::postAfter(Duration delay, std::function<void()> work) {
    const auto milliseconds =
        std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, Duration::zero()));
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, m_receiver.get(), std::move(work));
}

}  // namespace tidora::app
