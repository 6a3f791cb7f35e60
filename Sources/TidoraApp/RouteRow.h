#pragma once
// One row of the start screen's scan route: a category's glyph, title and detail line, what it
// found and what of that is selected, and, once a plan exists, the way to the clean-up screen
// for that category. Rows are updated in place as the scan's progress arrives.

#include <functional>
#include <optional>

#include <QWidget>

#include "BMProtocol/ScanProgress.h"
#include "TidoraAppCore/OverviewPresenter.h"

class QLabel;

namespace tidora::app {

class RouteRow final : public QWidget {
public:
    // `open` is called on a click when the row's rules allow it.
    RouteRow(std::function<void()> open, QWidget* parent);

    void setStep(const ScanProgress::Step& step, std::optional<std::int64_t> selectedBytes);
    Overview::Glyph glyph() const { return m_glyph; }
    const Overview::RouteRowRules& rules() const { return m_rules; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_open;
    std::optional<ScanProgress::Step> m_step;
    Overview::Glyph m_glyph = Overview::Glyph::waiting;
    Overview::RouteRowRules m_rules;
    QWidget* m_glyphView;
    QLabel* m_title;
    QLabel* m_detail;
    QWidget* m_figures;
    QLabel* m_found;
    QLabel* m_selected;
    QLabel* m_chevron;
};

}  // namespace tidora::app
