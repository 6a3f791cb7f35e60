/*
 * Lets a benchmark time start-up: when the environment variable is set, a filter on the window
 * waits for its first Paint event, prints the wall-clock time in nanoseconds and quits the
 * application.
 */
#include "TidoraApp/FirstPaintReport.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace tidora::app {

namespace {

class FirstPaint final : public QObject {
public:
    explicit FirstPaint(QWidget* window) : QObject(window) { window->installEventFilter(this); }

    bool eventFilter(QObject*, QEvent* event) override {
        // m_seen makes only the first paint schedule the report, even if more paints arrive before
        // the timer fires.
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Right after this paint has finished.
            QTimer::singleShot(0, qApp, [] {
                timespec now{};
                clock_gettime(CLOCK_REALTIME, &now);
                std::printf("first-paint %lld\n",
                            static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
                std::fflush(stdout);
                QApplication::quit();
            });
        }
        // Returning false lets the paint still reach the window.
        return false;
    }

private:
    bool m_seen = false;
};

}  // namespace

void reportFirstPaint(QWidget* window) {
    const char* wanted = std::getenv("TIDORA_REPORT_FIRST_PAINT");
    if (wanted == nullptr || *wanted == '\0') return;
    // The filter is parented to the window, so it is deleted with it.
    new FirstPaint(window);
}

}  // namespace tidora::app
