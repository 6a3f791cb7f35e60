/*
 * Builds one category's header row once and refreshes it on demand. The constructor lays out the
 * dot, title, size label, rescan tool button and flat selection button, and wires each button to
 * the callback it is given. showSection is then called with the current section and model: it
 * repaints the dot and sets the size text, the button labels and which controls are enabled or
 * shown.
 */
#include "TidoraApp/ReviewSectionHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

#include "BMCoding/ByteCount.h"
#include "TidoraApp/AppearanceSetting.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/Symbols.h"

namespace tidora::app {

namespace {

// Object names are built from the category's raw value, not from the title shown on screen.
QString categoryName(CleanCategory category) { return qt(category.raw()); }

}  // namespace

ReviewSectionHeader::ReviewSectionHeader(CleanCategory category, std::function<void()> rescan,
                                         std::function<void()> toggle, QWidget* parent)
    : QWidget(parent), m_category(category) {
    setObjectName(QStringLiteral("cleanUp.section.") + categoryName(category));
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 12, 4);
    layout->setSpacing(8);
    m_dot = new QLabel(this);
    m_dot->setFixedSize(8, 8);
    layout->addWidget(m_dot);
    // The title is set once here; only the size, dot and buttons change in showSection.
    QLabel* title = dataLabel(category.title(), "cleanUp.sectionTitle", this);
    title->setFont(weighted(title->font(), QFont::DemiBold));
    layout->addWidget(title);
    // Starts empty; showSection fills it with the section's formatted byte count.
    m_size = secondary(dataLabel("", "cleanUp.sectionSize", this), 0.95);
    layout->addWidget(m_size);
    layout->addStretch(1);
    m_rescan = new QToolButton(this);
    m_rescan->setObjectName(QStringLiteral("cleanUp.rescan.") + categoryName(category));
    m_rescan->setIcon(symbolIcon("arrow.clockwise"));
    m_rescan->setAutoRaise(true);
    m_rescan->setToolTip(app::toolTip(ReviewList::rescanToolTip(category)));
    m_rescan->setAccessibleName(QStringLiteral("Rescan ") + qt(category.title()));
    // Each callback is moved into its button's lambda, so the header owns its own copy for as long
    // as the connection lives.
    connect(m_rescan, &QToolButton::clicked, this, [rescan = std::move(rescan)] { rescan(); });
    layout->addWidget(m_rescan);
    m_select = new QPushButton(this);
    m_select->setObjectName(QStringLiteral("cleanUp.select.") + categoryName(category));
    m_select->setFlat(true);
    m_select->setCursor(Qt::PointingHandCursor);
    // Keeping the hidden button's size stops the stretch from sliding the rescan button sideways
    // while cleaning hides the selection button.
    QSizePolicy keep = m_select->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_select->setSizePolicy(keep);
    connect(m_select, &QPushButton::clicked, this, [toggle = std::move(toggle)] { toggle(); });
    layout->addWidget(m_select);
}

void ReviewSectionHeader::showSection(const ReviewList::Section& section, const CleanModel& model) {
    // The dot is redrawn on every call because its colour depends on the palette's scheme, so a
    // change of appearance shows at the next showSection.
    QPixmap dot(8, 8);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color(tint(m_category), schemeOf(palette())));
    painter.drawEllipse(0, 0, 8, 8);
    painter.end();
    m_dot->setPixmap(dot);
    m_size->setText(qt(ByteCount::format(section.sizeBytes)));
    // A scan or a clean both count as busy, and either one disables rescan; any other phase
    // enables it.
    const CleanRoad::Phase phase = *model.road().phase();
    const bool busy = phase == CleanRoad::Phase::scanning || phase == CleanRoad::Phase::cleaning;
    m_rescan->setEnabled(!busy);
    // The label comes from the section together with the current selection, so the same section
    // can read differently as items are picked.
    const std::string_view button = ReviewList::selectionButton(section, *model.road().selection());
    m_select->setText(qt(button));
    // Gives the accessible name "<button text> <category title>", so two headers' buttons with the
    // same label still differ.
    m_select->setAccessibleName(qt(button) + QStringLiteral(" ") + qt(m_category.title()));
    // While cleaning the button is gone but keeps its place.
    m_select->setVisible(phase != CleanRoad::Phase::cleaning);
}

}  // namespace tidora::app
