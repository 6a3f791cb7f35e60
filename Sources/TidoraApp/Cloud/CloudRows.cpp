/*
 * Builds two Cloud-screen widgets that only display what they are handed. TransferRow lays out a
 * direction symbol, a title and a byte count over a progress bar, and show() rewrites all of them
 * from one transfer record. Banner lays out a tinted icon, a wrapping text and a close button. It
 * paints its own faint rounded background and leaves hiding to whoever receives its dismissal.
 */
#include "TidoraApp/Cloud/CloudRows.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "BMCoding/ByteCount.h"
#include "TidoraApp/AppearanceSetting.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/Tint.h"
#include "TidoraApp/Symbols.h"

namespace tidora::app {

TransferRow::TransferRow(QWidget* parent)
    : QWidget(parent),
      m_symbol(new QLabel(this)),
      m_title(dataLabel("", "cloud.transferTitle", this)),
      m_bytes(dataLabel("", "cloud.transferBytes", this)),
      m_bar(new QProgressBar(this)) {
    setObjectName(QStringLiteral("cloud.transfer"));
    setMaximumWidth(520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(m_symbol);
    line->addWidget(m_title);
    line->addStretch(1);
    // Smaller medium-weight text in the placeholder colour, so the byte count reads as secondary
    // to the title.
    m_bytes->setFont(scaled(m_bytes->font(), 11.0 / 13, QFont::Medium));
    m_bytes->setForegroundRole(QPalette::PlaceholderText);
    line->addWidget(m_bytes);
    column->addLayout(line);
    m_bar->setObjectName(QStringLiteral("cloud.transferBar"));
    // The bar counts in thousandths rather than percent, so show() scales the fraction by 1000:
    // 0.4567 becomes 456.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    tintRole(m_bar, QPalette::Highlight, Palette::accent);
    column->addWidget(m_bar);
}

void TransferRow::show(const CloudTransfer& transfer) {
    const bool download = transfer.direction == CloudTransfer::Direction::download;
    showSymbol(m_symbol, download ? "arrow.down.circle" : "arrow.up.circle", 16);
    m_title->setText(qt((download ? "Downloading " : "Uploading ") + transfer.name));
    m_bytes->setText(qt(ByteCount::format(transfer.doneBytes) + " of " +
                        ByteCount::format(transfer.totalBytes)));
    // The record's fraction follows a negative count below 0; the bar starts empty.
    m_bar->setValue(static_cast<int>(std::clamp(transfer.fraction(), 0.0, 1.0) * 1000));
}

Banner::Banner(const char* objectName, std::string_view symbol, DynamicColor tint, QWidget* parent)
    : QWidget(parent), m_tint(tint), m_text(nullptr) {
    const std::string name = objectName;
    setObjectName(QString::fromStdString(name));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(10, 10, 10, 10);
    line->setSpacing(8);
    auto* icon = new QLabel(this);
    showSymbol(icon, symbol, 16, tint);
    line->addWidget(icon, 0, Qt::AlignVCenter);
    m_text = dataLabel("", (name + "Text").c_str(), this);
    m_text->setWordWrap(true);
    // At most two lines.
    m_text->setMaximumHeight(2 * m_text->fontMetrics().lineSpacing());
    line->addWidget(m_text, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QString::fromStdString(name + "Close"));
    close->setAutoRaise(true);
    close->setIcon(symbolIcon("xmark"));
    close->setToolTip(QStringLiteral("Dismiss"));
    // The banner does not hide itself; with no callback set, the button does nothing.
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_dismiss) m_dismiss();
    });
    line->addWidget(close, 0, Qt::AlignVCenter);
}

void Banner::setText(const std::string& text) { m_text->setText(qt(text)); }

void Banner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The tint is resolved for the palette's light or dark scheme, then laid at 8% opacity over a
    // rounded rectangle of radius 8 covering the whole widget.
    QColor fill = color(m_tint, schemeOf(palette()));
    fill.setAlphaF(0.08);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, fill);
}

}  // namespace tidora::app
