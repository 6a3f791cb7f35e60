#pragma once
// The start screen's capacity bar and its legend: the home volume's used space coloured by what
// the scan found per category, the rest of the used space, and the free space, each segment with
// its tool tip (hit-tested where the pointer rests), the whole bar one element to assistive tools.

#include <optional>
#include <vector>

#include <QWidget>

#include "BMProtocol/ScanProgress.h"
#include "TidoraAppCore/DiskCapacity.h"
#include "TidoraAppCore/OverviewPresenter.h"

namespace tidora::app {

class CapacityBar final : public QWidget {
public:
    explicit CapacityBar(QWidget* parent);

    void setCapacity(const DiskCapacity& capacity, const std::vector<ScanProgress::Step>& steps);
    // The segments at the bar's width, as last laid out.
    const std::vector<Overview::CapacitySegment>& segments() const { return m_segments; }
    // The tool tip of the segment at x; empty outside the bar.
    QString toolTipAt(int x) const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    std::optional<DiskCapacity> m_capacity;
    std::vector<ScanProgress::Step> m_steps;
    std::vector<Overview::CapacitySegment> m_segments;
};

// "Found by Tidora" (only with findings), "Apps, documents and system", "Free".
class CapacityLegend final : public QWidget {
public:
    explicit CapacityLegend(QWidget* parent);
    void setHasFindings(bool hasFindings);

private:
    QWidget* m_found;
};

}  // namespace tidora::app
