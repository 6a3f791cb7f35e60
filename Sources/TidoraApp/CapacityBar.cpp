/*
 * Draws the start screen's capacity bar from segments that Overview::capacitySegments computes at
 * the widget's width. It recomputes them when the capacity, the steps or the width change. spans
 * turns segment widths into x ranges, and painting and tool-tip hit testing both use those same
 * ranges, so the pointer finds exactly what is drawn. The legend shows one swatch item per kind,
 * and the found item is hidden without findings.
 */
#include "TidoraApp/CapacityBar.h"

#include <utility>

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "TidoraApp/AppearanceSetting.h"
#include "TidoraApp/QtText.h"
#include "TidoraAppCore/Theme.h"

namespace tidora::app {

namespace {

// Pixels left empty between consecutive segments.
constexpr double gap = 1.5;

QColor segmentColor(const Overview::CapacitySegment& segment, ColorScheme scheme) {
    switch (segment.kind) {
    // A found segment is coloured by the tint of its category.
    case Overview::CapacitySegment::Kind::found: return color(tint(*segment.category), scheme);
    case Overview::CapacitySegment::Kind::other: return color(Palette::otherUsed, scheme);
    case Overview::CapacitySegment::Kind::free: return color(Palette::free, scheme);
    }
    // Any kind not listed above gives a default QColor.
    return {};
}

// The x ranges of the segments: fixed widths with gaps between, the free segment taking the rest.
std::vector<std::pair<double, double>> spans(const std::vector<Overview::CapacitySegment>& segments,
                                             double width) {
    std::vector<std::pair<double, double>> result;
    double x = 0;
    for (const Overview::CapacitySegment& segment : segments) {
        // The free segment runs to the bar's end whatever its width field says, and the others are
        // clamped to the bar. For example, at width 100 with a 30 px found segment, a 20 px other
        // segment and free, the ranges are [0,30], [31.5,51.5] and [53,100].
        const double end = segment.kind == Overview::CapacitySegment::Kind::free
                               ? width
                               : std::min(x + segment.width, width);
        // Once x has passed the width, std::max keeps each range from ending before it starts.
        result.emplace_back(x, std::max(end, x));
        x = std::max(end, x) + gap;
    }
    return result;
}

// A legend's 10-by-10 swatch: one colour, or stripes of several, resolved when drawn so that they
// follow the appearance.
class Swatch final : public QWidget {
public:
    Swatch(std::vector<DynamicColor> colors, QWidget* parent)
        : QWidget(parent), m_colors(std::move(colors)) {
        // One colour makes a 10 px square. n colours make 4 px stripes with 1 px gaps, 5n - 1
        // wide, for example 14 px for three.
        setFixedSize(m_colors.size() == 1 ? 10 : static_cast<int>(m_colors.size()) * 5 - 1, 10);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 2, 2);
        painter.setClipPath(clip);
        // The scheme is read at paint time, so colours follow an appearance change on the next
        // repaint.
        const ColorScheme scheme = schemeOf(palette());
        if (m_colors.size() == 1) {
            painter.fillRect(rect(), color(m_colors.front(), scheme));
            // Outlined as the bar is: the free colour is about the window's in the dark appearance.
            QColor outline = palette().color(QPalette::WindowText);
            outline.setAlphaF(0.22f);
            painter.setPen(QPen(outline, 1));
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
            return;
        }
        // Striped swatches get no outline.
        int x = 0;
        for (const DynamicColor stripe : m_colors) {
            painter.fillRect(x, 0, 4, 10, color(stripe, scheme));
            x += 5;
        }
    }

private:
    std::vector<DynamicColor> m_colors;
};

QWidget* swatchItem(std::vector<DynamicColor> colors, const char* text, const char* name,
                    QWidget* parent) {
    auto* item = new QWidget(parent);
    item->setObjectName(QString::fromLatin1(name));
    auto* layout = new QHBoxLayout(item);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new Swatch(std::move(colors), item));
    QLabel* label = dataLabel(text, "legendText", item);
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
    return item;
}

}  // namespace

CapacityBar::CapacityBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("overview.capacityBar"));
    setFixedHeight(16);
    // Mouse tracking keeps pointer positions coming for per-segment tool tips.
    setMouseTracking(true);
}

void CapacityBar::setCapacity(const DiskCapacity& capacity,
                              const std::vector<ScanProgress::Step>& steps) {
    // Identical input skips the relayout and repaint. Otherwise the accessible name is refreshed
    // from the capacity label.
    if (m_capacity == capacity && m_steps == steps) return;
    m_capacity = capacity;
    m_steps = steps;
    setAccessibleName(qt(Overview::capacityLabel(capacity)));
    relayout();
}

void CapacityBar::relayout() {
    // With no capacity set there are no segments, and only the outline is drawn.
    m_segments = m_capacity ? Overview::capacitySegments(*m_capacity, m_steps, width())
                            : std::vector<Overview::CapacitySegment>{};
    update();
}

void CapacityBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

QString CapacityBar::toolTipAt(int x) const {
    const auto ranges = spans(m_segments, width());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // Ranges are half-open, and x in a gap between segments matches none.
        if (x >= ranges[i].first && x < ranges[i].second) return qt(m_segments[i].toolTip);
    }
    return {};
}

bool CapacityBar::event(QEvent* event) {
    // Tool-tip events are handled here and consumed. An empty hit hides any shown tip, and the
    // text is HTML-escaped so it shows as plain text.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(help->pos().x());
        if (text.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), text.toHtmlEscaped(), this);
        }
        return true;
    }
    return QWidget::event(event);
}

void CapacityBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 5, 5);
    // Clipping to the rounded rectangle rounds the outer ends of the first and last segments.
    painter.setClipPath(clip);
    const ColorScheme scheme = schemeOf(palette());
    const auto ranges = spans(m_segments, width());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        painter.fillRect(QRectF(ranges[i].first, 0, ranges[i].second - ranges[i].first, height()),
                         segmentColor(m_segments[i], scheme));
    }
    // The bar's outline: the free space has about the window's colour in the dark appearance.
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.22f);
    // Clipping is turned off so the half-pixel-inset outline is drawn in full.
    painter.setClipping(false);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
}

CapacityLegend::CapacityLegend(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("overview.legend"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    // The found swatch shows one stripe per category tint.
    m_found = swatchItem({tint(CleanCategory::appCaches), tint(CleanCategory::developer),
                          tint(CleanCategory::projectArtifacts)},
                         "Found by Tidora", "overview.legendFound", this);
    layout->addWidget(m_found);
    layout->addWidget(swatchItem({Palette::otherUsed}, "Apps, documents and system",
                                 "overview.legendOther", this));
    layout->addWidget(swatchItem({Palette::free}, "Free", "overview.legendFree", this));
    layout->addStretch(1);
}

// Only the found item is toggled; the other two always show.
void CapacityLegend::setHasFindings(bool hasFindings) { m_found->setVisible(hasFindings); }

}  // namespace tidora::app
