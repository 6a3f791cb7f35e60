/*
 * Shows one step of the scan route. A private GlyphView paints the step's 22-point glyph. setStep
 * derives the glyph and the row rules from the Overview presenter and pushes them into the child
 * labels. It also keeps the rules in m_rules, which mouseReleaseEvent reads to decide whether a
 * click opens the clean-up screen. Until the first setStep, the default rules apply.
 */
#include "TidoraApp/RouteRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "BMCoding/ByteCount.h"
#include "TidoraApp/AppearanceSetting.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/ScreenParts.h"
#include "TidoraApp/Symbols.h"
#include "TidoraApp/Tint.h"
#include "TidoraAppCore/Theme.h"

namespace tidora::app {

namespace {

// The 22-point glyph of a step: a dashed circle while waiting, an arc in the category's tint while
// running, a check mark when nothing was found, the category's symbol on its tint when something was.
class GlyphView final : public QWidget {
public:
    explicit GlyphView(QWidget* parent) : QWidget(parent) { setFixedSize(22, 22); }

    // Stores the pair and schedules a repaint; painting happens later, in paintEvent.
    void setGlyph(Overview::Glyph glyph, CleanCategory category) {
        m_glyph = glyph;
        m_category = category;
        update();
    }

protected:
    // One branch per glyph. The widget is 22 by 22, so every shape below is centred on the point
    // 11,11.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorScheme scheme = schemeOf(palette());
        const QColor tinted = color(tint(m_category), scheme);
        const QColor tertiary = app::tertiary(palette());
        switch (m_glyph) {
        case Overview::Glyph::waiting: {
            QPen pen(tertiary, 1.5);
            // Dash lengths are in multiples of the pen width: 2.5 / 1.5 at a width of 1.5 gives
            // dashes and gaps of 2.5 points each.
            pen.setDashPattern({2.5 / 1.5, 2.5 / 1.5});
            painter.setPen(pen);
            // Centre 3.75 + 14.5 / 2 = 11. With the 1.5 stroke, the outer edge reaches from 3 to
            // 19.
            painter.drawEllipse(QRectF(3.75, 3.75, 14.5, 14.5));
            break;
        }
        case Overview::Glyph::running:
            painter.setPen(QPen(tinted, 2));
            // Qt angles are in sixteenths of a degree: the arc starts at twelve o'clock (90°) and
            // runs 270° clockwise, leaving a quarter open.
            painter.drawArc(QRectF(4, 4, 14, 14), 90 * 16, -270 * 16);
            break;
        case Overview::Glyph::nothingFound:
            // A 12-point symbol placed at 5,5 spans 5 to 17, which centres it on 11.
            painter.drawPixmap(QRect(5, 5, 12, 12),
                               symbolPixmap("checkmark", tertiary, 12, devicePixelRatioF()));
            break;
        case Overview::Glyph::found:
            painter.setPen(Qt::NoPen);
            painter.setBrush(tinted);
            // The tint fills the whole 22-point circle, and the white symbol is drawn on top of
            // it.
            painter.drawEllipse(QRectF(0, 0, 22, 22));
            painter.drawPixmap(QRect(5, 5, 12, 12), symbolPixmap(symbol(m_category), Qt::white, 12,
                                                                 devicePixelRatioF()));
            break;
        }
    }

private:
    // Defaults painted until setGlyph is first called.
    Overview::Glyph m_glyph = Overview::Glyph::waiting;
    CleanCategory m_category = CleanCategory::appCaches;
};

}  // namespace

RouteRow::RouteRow(std::function<void()> open, QWidget* parent)
    : QWidget(parent), m_open(std::move(open)) {
    setObjectName(QStringLiteral("overview.routeRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 11, 16, 11);
    layout->setSpacing(14);
    m_glyphView = new GlyphView(this);
    layout->addWidget(m_glyphView);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title = dataLabel("", "route.title", this);
    m_title->setFont(weighted(m_title->font(), QFont::Medium));
    texts->addWidget(m_title);
    // Elided to the row's width whenever it changes, never once for all.
    m_detail = new ElidedLabel("", "route.detail", this);
    m_detail->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(m_detail);
    layout->addLayout(texts, 1);
    layout->addSpacing(16);
    m_figures = new QWidget(this);
    auto* figures = new QVBoxLayout(m_figures);
    figures->setContentsMargins(0, 0, 0, 0);
    figures->setSpacing(2);
    m_found = dataLabel("", "route.found", m_figures);
    m_found->setFont(weighted(m_found->font(), QFont::DemiBold));
    m_found->setAlignment(Qt::AlignRight);
    figures->addWidget(m_found);
    m_selected = dataLabel("", "route.selected", m_figures);
    m_selected->setAlignment(Qt::AlignRight);
    // The selected figure is drawn in the accent colour, set apart from the found figure above it.
    tintRole(m_selected, QPalette::WindowText, Palette::accent);
    figures->addWidget(m_selected);
    layout->addWidget(m_figures);
    m_chevron = new QLabel(this);
    m_chevron->setObjectName(QStringLiteral("route.chevron"));
    showSymbol(m_chevron, "chevron.right", 10, QPalette::PlaceholderText);
    layout->addWidget(m_chevron);
}

void RouteRow::setStep(const ScanProgress::Step& step, std::optional<std::int64_t> selectedBytes) {
    m_step = step;
    // The glyph and rules are computed fresh from each step; the rules also drive the chevron, the
    // cursor and the click handling.
    m_glyph = Overview::glyph(step);
    m_rules = Overview::routeRow(step, selectedBytes);
    // m_glyphView is always the GlyphView made in the constructor, and this cast relies on that.
    static_cast<GlyphView*>(m_glyphView)->setGlyph(m_glyph, step.category);
    m_title->setText(qt(step.category.title()));
    m_title->setForegroundRole(step.status == ScanProgress::Status::waiting
                                   ? QPalette::PlaceholderText
                                   : QPalette::WindowText);
    const QString detail = qt(Overview::routeDetail(step));
    // The tooltip is escaped because tooltips may render as rich text. It shows the full detail
    // even when the label elides it.
    m_detail->setToolTip(detail.toHtmlEscaped());
    m_detail->setText(detail);
    // Both figures are hidden unless at least one byte was found; zero hides them.
    m_figures->setVisible(step.foundBytes >= 1);
    m_found->setText(qt(ByteCount::format(step.foundBytes)));
    m_selected->setVisible(m_rules.selectedText.has_value());
    m_selected->setText(m_rules.selectedText ? qt(*m_rules.selectedText) : QString());
    m_chevron->setVisible(m_rules.showsChevron);
    setCursor(m_rules.opens ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Read aloud as "<title>, <detail>", for example "<title>, <detail text>", matching what the
    // row shows.
    setAccessibleName(qt(std::string(step.category.title()) + ", " + Overview::routeDetail(step)));
    setAccessibleDescription(m_rules.isButton ? QStringLiteral("button") : QString());
}

// A click opens only when the release is still inside the row, so pressing, dragging off and
// releasing does nothing.
void RouteRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_rules.opens &&
        rect().contains(event->position().toPoint()))
        m_open();
}

}  // namespace tidora::app
