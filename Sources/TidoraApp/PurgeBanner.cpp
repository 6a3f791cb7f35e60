/*
 * Shows the clean-up model's purge status as a banner. refresh sets visibility, text and bar from
 * the status on every change. applyColors draws the check mark and bar colour for the current
 * scheme, again on each palette change. paintEvent draws only the rounded background behind the
 * children.
 */
#include "TidoraApp/PurgeBanner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

#include "TidoraApp/AppearanceSetting.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/Tint.h"
#include "TidoraApp/Symbols.h"
#include "TidoraAppCore/PurgeBannerTexts.h"

namespace tidora::app {

PurgeBanner::PurgeBanner(CleanModel& model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_spinner(new QProgressBar(this)),
      m_mark(new QLabel(this)),
      m_text(dataLabel("", "purgeBanner.text", this)),
      m_bar(new QProgressBar(this)) {
    setObjectName(QStringLiteral("purgeBanner"));
    setMaximumWidth(520);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);

    // A small indicator without a value.
    m_spinner->setObjectName(QStringLiteral("purgeBanner.spinner"));
    // A range of 0 to 0 makes the bar a busy indicator with no value.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(20, 8);
    m_mark->setObjectName(QStringLiteral("purgeBanner.mark"));
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addWidget(m_mark, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    QFont callout = m_text->font();
    callout.setWeight(QFont::Medium);
    m_text->setFont(callout);
    m_bar->setObjectName(QStringLiteral("purgeBanner.bar"));
    // A range of 0 to 1000 maps the purge fraction directly; 0.25 becomes 250.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setMaximumHeight(8);
    column->addWidget(m_text);
    column->addWidget(m_bar);
    row->addLayout(column, 1);

    // The subscription is kept in the banner, so it ends when the banner is destroyed.
    m_subscriptions.push_back(m_model.quarantine().purgeStatus().observe([this] { refresh(); }));
    // The colours are applied before the first refresh so the mark and bar are tinted when first
    // shown.
    applyColors();
    refresh();
}

void PurgeBanner::refresh() {
    const auto& status = *m_model.quarantine().purgeStatus();
    // With no status the whole banner is hidden and the rest is skipped, so its widgets keep their
    // last values.
    setVisible(status.has_value());
    if (!status) return;
    // While the purge runs, the spinner and bar show; afterwards only the check mark does.
    m_spinner->setVisible(status->active);
    m_mark->setVisible(!status->active);
    m_bar->setVisible(status->active);
    m_text->setText(qt(purgeBannerText(*status)));
    m_bar->setValue(static_cast<int>(purgeBannerFraction(*status) * 1000));
}

void PurgeBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The background is a rectangle with 10-pixel rounded corners, filled with the palette's
    // alternate base.
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(shape, palette().color(QPalette::AlternateBase));
}

void PurgeBanner::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The mark's pixmap and the bar's colour are fixed colours resolved from the scheme, so a
    // palette change has to recompute them.
    if (event->type() == QEvent::PaletteChange) applyColors();
}

void PurgeBanner::applyColors() {
    const ColorScheme scheme = schemeOf(palette());
    m_mark->setPixmap(symbolPixmap("checkmark.circle.fill", color(Palette::safe, scheme), 20,
                                   devicePixelRatioF()));
    setRoleColor(m_bar, QPalette::Highlight, color(Palette::accent, scheme));
}

}  // namespace tidora::app
