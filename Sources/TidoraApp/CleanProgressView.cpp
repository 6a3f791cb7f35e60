/*
 * Builds the compact caption and bar or the full cleaning readout, then keeps it in step with the
 * model: observers on the clean progress, the plan and the action overrides all call refresh,
 * which sets the bar and, in the full style only, the labels. The elapsed label exists only in the
 * full style. A chain of one-second executor posts redraws it; appeared starts the chain and
 * disappeared ends it through a shared round counter. Labels the chosen style does not make stay
 * null, and the methods check the style or the pointer before touching them.
 */
#include "TidoraApp/CleanProgressView.h"

#include <chrono>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "BMPlatform/Workspace.h"
#include "TidoraApp/AppearanceSetting.h"
#include "TidoraApp/QtText.h"
#include "TidoraAppCore/CleanProgressTexts.h"
#include "TidoraAppCore/Elapsed.h"

namespace tidora::app {

namespace {

// A one-line label that cuts its text in the middle to fit, keeping both ends of a long name.
class MiddleElidedLabel final : public QLabel {
public:
    MiddleElidedLabel(const char* objectName, QWidget* parent) : QLabel(parent) {
        setObjectName(QString::fromLatin1(objectName));
        setTextFormat(Qt::PlainText);
        setMinimumWidth(40);
        // An ignored horizontal policy keeps a long name from widening the layout; the layout
        // decides the width and elide fits the text into it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // The whole text is also the label's accessible name.
    void setFullText(const QString& text) {
        m_full = text;
        setAccessibleName(text);
        elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() {
        // Never elides to less than 40 pixels, the minimum width, so a label that has not been
        // laid out yet still shows part of its text.
        setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, std::max(width(), 40)));
    }

    QString m_full;
};

QLabel* numberLabel(const char* objectName, double pointSize, QFont::Weight weight,
                    QWidget* parent) {
    QLabel* label = dataLabel("", objectName, parent);
    QFont font = sized(label->font(), pointSize, weight);
    // Only a hint: it asks for a monospaced face so that changing digits shift the text less.
    font.setStyleHint(QFont::Monospace);
    label->setFont(font);
    return label;
}

QProgressBar* bar(const char* objectName, QWidget* parent) {
    auto* progress = new QProgressBar(parent);
    progress->setObjectName(QString::fromLatin1(objectName));
    // Tenths of a percent: callers scale a fraction from 0 to 1 by 1000 before setting the value.
    progress->setRange(0, 1000);
    progress->setTextVisible(false);
    progress->setMaximumHeight(8);
    return progress;
}

}  // namespace

CleanProgressView::CleanProgressView(CleanModel& model, MainExecutor& executor, Style style,
                                     QWidget* parent)
    : CleanPanel(model, executor, parent), m_style(style), m_icons(Workspace::shared()) {
    auto* column = new QVBoxLayout(this);
    m_bar = bar("cleanProgress.bar", this);
    // Only one builder runs, so every label the other style would make stays null for the life of
    // the view.
    if (m_style == Style::compact) {
        makeCompact(column);
    } else {
        makeFull(column);
    }

    // Each subscription lives in m_subscriptions, so the observers end when the view is destroyed.
    const auto changed = [this] { refresh(); };
    m_subscriptions.push_back(model.road().cleanProgress().observe(changed));
    m_subscriptions.push_back(model.road().plan().observe(changed));
    m_subscriptions.push_back(model.road().actionOverrides().observe(changed));
    // Run once here because the widgets now exist; after this the base calls it on each palette
    // change.
    applyColors();
    refresh();
}

// The sidebar's footer: a caption over the bar.
void CleanProgressView::makeCompact(QVBoxLayout* column) {
    setObjectName(QStringLiteral("cleanProgress.compact"));
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    m_caption = secondary(dataLabel("", "cleanProgress.caption", this), 0.9);
    column->addWidget(m_caption);
    column->addWidget(m_bar);
}

// The cleaning bar: percentage, counts and elapsed time over the bar; under it the item being
// cleaned now and the count of items not cleaned.
void CleanProgressView::makeFull(QVBoxLayout* column) {
    setObjectName(QStringLiteral("cleanProgress.full"));
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    QLabel* title = dataLabel("Cleaning", "cleanProgress.title", this);
    title->setFont(scaled(title->font(), 1.25, QFont::DemiBold));
    m_percent = numberLabel("cleanProgress.percent", 18, QFont::DemiBold, this);
    m_counts = secondary(numberLabel("cleanProgress.counts", 13, QFont::Normal, this));
    m_elapsed = numberLabel("cleanProgress.elapsed", 13, QFont::Normal, this);
    top->addWidget(title, 0, Qt::AlignBaseline);
    top->addWidget(m_percent, 0, Qt::AlignBaseline);
    top->addStretch(1);
    top->addWidget(m_counts, 0, Qt::AlignBaseline);
    top->addWidget(m_elapsed, 0, Qt::AlignBaseline);
    column->addLayout(top);
    column->addWidget(m_bar);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    m_current = secondary(new MiddleElidedLabel("cleanProgress.current", this));
    m_problem = dataLabel("", "cleanProgress.problem", this);
    bottom->addWidget(m_current, 1);
    bottom->addWidget(m_problem);
    column->addLayout(bottom);
}

void CleanProgressView::setWallClock(std::function<Date()> now) {
    m_now = std::move(now);
    // Redraws at once, so the new clock shows without waiting for the next tick.
    refreshElapsed();
}

void CleanProgressView::refresh() {
    const auto& progress = *model().road().cleanProgress();
    const double fraction = progressFraction(progress);
    // The value is truncated, not rounded: a fraction of 0.4567 becomes 456.7 and then 456.
    m_bar->setValue(static_cast<int>(fraction * 1000));
    if (m_style == Style::compact) {
        // The compact style shows only the caption and the bar, so it stops here.
        m_caption->setText(qt(compactCaption(model())));
        return;
    }
    m_percent->setText(QString::number(percentage(fraction)) + QStringLiteral("%"));
    m_counts->setText(qt(countText(progress) + " \u00b7 " + bytesText(progress)));
    // The cast holds because this line is reached only in the full style, where makeFull made
    // m_current a MiddleElidedLabel.
    static_cast<MiddleElidedLabel*>(m_current)->setFullText(qt(
        currentText(model(), [this](const PlanItem& item) { return m_icons.displayName(item); })));
    const auto problem = problemText(progress);
    m_problem->setText(problem ? qt(*problem) : QString());
    // The problem label takes no room unless problemText returns a value.
    m_problem->setVisible(problem.has_value());
    refreshElapsed();
}

void CleanProgressView::refreshElapsed() {
    // In the compact style there is no elapsed label, so there is nothing to draw.
    if (m_elapsed == nullptr) return;
    const auto& progress = *model().road().cleanProgress();
    // Shown only when there is progress and it has a start time; otherwise the label is hidden.
    const bool known = progress && progress->startedAt;
    m_elapsed->setVisible(known);
    if (known) m_elapsed->setText(qt(elapsed(*progress->startedAt, m_now())));
}

void CleanProgressView::appeared() {
    // The compact style never ticks.
    if (m_elapsed == nullptr) return;
    // Bumping the round first stops any chain that is still pending, so at most one chain runs at
    // a time, even if appeared comes twice in a row.
    ++*m_tickRound;
    refreshElapsed();
    tickAfterASecond();
}

// A tick already posted now finds a different number and does nothing.
void CleanProgressView::disappeared() { ++*m_tickRound; }

void CleanProgressView::tickAfterASecond() {
    // The tick holds the round it belongs to, never the view: a view that went, or stopped
    // ticking meanwhile, is left alone.
    const std::weak_ptr<std::uint64_t> round = m_tickRound;
    const std::uint64_t mine = *m_tickRound;
    // For example, the round is 1 when the tick is posted. If disappeared bumps it to 2 before the
    // second passes, the tick sees 2, not 1, and returns. If the view is gone, lock fails and the
    // tick returns without touching this.
    executor().postAfter(std::chrono::seconds(1), [this, round, mine] {
        const auto current = round.lock();
        if (!current || *current != mine) return;
        refreshElapsed();
        // Schedules the next tick in the same round, so the chain repeats until the round changes.
        tickAfterASecond();
    });
}

void CleanProgressView::applyColors() {
    const ColorScheme scheme = schemeOf(palette());
    setRoleColor(m_bar, QPalette::Highlight, color(Palette::accent, scheme));
    // m_percent is null only in the compact style, whose one coloured widget is the bar.
    if (m_percent == nullptr) return;
    setRoleColor(m_percent, QPalette::WindowText, color(Palette::accent, scheme));
    setRoleColor(m_problem, QPalette::WindowText, color(Palette::review, scheme));
    setRoleColor(m_elapsed, QPalette::WindowText, tertiary(palette()));
}

}  // namespace tidora::app
