#pragma once
// The progress of a running clean: compact in the sidebar's footer (a caption and a bar), full in
// the cleaning bar of the screens (percentage, counts, bytes, elapsed time, bar, the item being
// cleaned now and the count of items not cleaned). It reads the clean-up model and changes only
// when the model's progress does; the elapsed time alone is redrawn once a second, and only while
// the view is shown.
//
// Main thread only. The model and the executor must outlive the view.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QWidget>

#include "BMCoding/Date.h"
#include "TidoraApp/CleanPanel.h"
#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/ItemIcons.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace tidora::app {

class CleanProgressView final : public CleanPanel {
public:
    enum class Style { compact, full };

    CleanProgressView(CleanModel& model, MainExecutor& executor, Style style, QWidget* parent);

    // Where the elapsed time reads the current time: Date::now unless a test sets another clock.
    void setWallClock(std::function<Date()> now);

private:
    void appeared() override;
    void disappeared() override;
    void applyColors() override;
    void makeCompact(QVBoxLayout* column);
    void makeFull(QVBoxLayout* column);

    void refresh();
    void refreshElapsed();
    void tickAfterASecond();

    const Style m_style;
    ItemIcons m_icons;
    std::function<Date()> m_now = &Date::now;

    QLabel* m_caption = nullptr;
    QLabel* m_percent = nullptr;
    QLabel* m_counts = nullptr;
    QLabel* m_elapsed = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_current = nullptr;
    QLabel* m_problem = nullptr;

    // Bumped whenever the ticking stops; a tick of an older round does nothing. Gone with the view.
    std::shared_ptr<std::uint64_t> m_tickRound = std::make_shared<std::uint64_t>(0);
    std::vector<Subscription> m_subscriptions;
};

}  // namespace tidora::app
