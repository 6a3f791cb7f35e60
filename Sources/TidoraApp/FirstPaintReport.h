#pragma once
// For the start-up benchmark (bench/AppStartupBench.cpp): with TIDORA_REPORT_FIRST_PAINT set in
// the environment, the window's first paint writes "first-paint <nanoseconds since 1970>" to
// standard output and ends the application. Without it, nothing happens.

class QWidget;

namespace tidora::app {

void reportFirstPaint(QWidget* window);

}  // namespace tidora::app
