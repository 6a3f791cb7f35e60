/*
 * Lays out a breadcrumb trail by hand. setCrumbs rebuilds one link-style button per crumb plus a
 * chevron before each after the first. relayout places them at absolute geometries after every
 * change of crumbs, size, font or style. It raises m_firstShown until trailWidth fits and lists
 * the skipped middle crumbs in the "…" menu. sizeHint reports the unfolded trail and
 * minimumSizeHint the folded one. shownCrumbs and foldedNames read the state left by the last
 * relayout.
 */
#include "TidoraApp/Breadcrumbs.h"

#include <algorithm>

#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "TidoraApp/QtText.h"
#include "TidoraApp/Symbols.h"

namespace tidora::app {

namespace {

// The gap after each placed widget, so each step between crumbs costs two of these plus a chevron.
constexpr int spacing = 4;
constexpr int chevronSize = 10;
// The last crumb is never squeezed below this when the trail asks for its minimum.
constexpr int shortestLast = 120;

// A fixed 10 by 10 label showing the chevron symbol in the placeholder colour.
QLabel* chevron(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("crumbChevron"));
    label->setFixedSize(chevronSize, chevronSize);
    showSymbol(label, "chevron.right", chevronSize, QPalette::PlaceholderText);
    return label;
}

}  // namespace

Breadcrumbs::Breadcrumbs(const char* crumbName, QWidget* parent)
    : QWidget(parent),
      m_crumbName(QString::fromLatin1(crumbName)),
      m_moreChevron(chevron(this)),
      m_more(new QToolButton(this)) {
    // The height is fixed at the hint, while the width may shrink to minimumSizeHint.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_more->setObjectName(m_crumbName + QStringLiteral("s.more"));
    m_more->setText(QStringLiteral("\u2026"));
    m_more->setToolTip(QStringLiteral("Folders in between"));
    m_more->setAutoRaise(true);
    m_more->setPopupMode(QToolButton::InstantPopup);
    m_more->setMenu(new QMenu(m_more));
    m_more->hide();
    m_moreChevron->hide();
}

void Breadcrumbs::setCrumbs(std::vector<Crumb> crumbs) {
    // A crumb may be the sender of the change that replaces it: gone from the tree at once, freed later.
    for (QWidget* old : m_buttons) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    // Chevrons send nothing, so they are deleted at once.
    for (QLabel* old : m_chevrons) delete old;
    m_buttons.clear();
    m_chevrons.clear();
    m_crumbs = std::move(crumbs);
    for (std::size_t i = 0; i < m_crumbs.size(); ++i) {
        // Chevron i - 1 goes before button i, which gives count - 1 chevrons.
        if (i > 0) m_chevrons.push_back(chevron(this));
        auto* button = new QPushButton(literalButtonText(m_crumbs[i].name), this);
        button->setObjectName(m_crumbs[i].objectName.empty() ? m_crumbName
                                                             : qt(m_crumbs[i].objectName));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setForegroundRole(QPalette::Link);
        button->setEnabled(m_crumbs[i].enabled);
        button->setToolTip(app::toolTip(m_crumbs[i].name));
        QObject::connect(button, &QPushButton::clicked, this,
                         [open = m_crumbs[i].open] { open(); });
        m_buttons.push_back(button);
    }
    // Tells enclosing layouts that both size hints have changed.
    updateGeometry();
    relayout();
}

// The first button's width plus, for each crumb from firstShown on, spacing + chevron + spacing +
// button. Folding adds one more step for "…". For example, with a 60 px first crumb and three 80
// px crumbs, unfolded gives 60 + 3 × 98 = 354.
int Breadcrumbs::trailWidth(int firstShown, bool folded) const {
    if (m_buttons.empty()) return 0;
    int width = m_buttons.front()->sizeHint().width();
    if (folded) width += 2 * spacing + chevronSize + m_more->sizeHint().width();
    for (int i = firstShown; i < static_cast<int>(m_buttons.size()); ++i) {
        width +=
            2 * spacing + chevronSize + m_buttons[static_cast<std::size_t>(i)]->sizeHint().width();
    }
    return width;
}

QSize Breadcrumbs::sizeHint() const {
    int height = m_more->sizeHint().height();
    for (const QPushButton* button : m_buttons)
        height = std::max(height, button->sizeHint().height());
    return {trailWidth(1, false), height};
}

QSize Breadcrumbs::minimumSizeHint() const {
    const int count = static_cast<int>(m_buttons.size());
    const int height = sizeHint().height();
    // With zero or one crumb, the minimum is the whole trail.
    if (count <= 1) return {trailWidth(1, false), height};
    // The last crumb counts at most shortestLast, as relayout can elide it down to the room left.
    const int last = std::min(m_buttons.back()->sizeHint().width(), shortestLast);
    const int lastStep = 2 * spacing + chevronSize + last;
    const int first = m_buttons.front()->sizeHint().width();
    // Two crumbs show both; more fold the middle ones under "…".
    if (count == 2) return {first + lastStep, height};
    return {first + 2 * spacing + chevronSize + m_more->sizeHint().width() + lastStep, height};
}

std::vector<int> Breadcrumbs::shownCrumbs() const {
    std::vector<int> shown;
    if (m_buttons.empty()) return shown;
    shown.push_back(0);
    for (int i = m_firstShown; i < static_cast<int>(m_buttons.size()); ++i) shown.push_back(i);
    return shown;
}

std::vector<std::string> Breadcrumbs::foldedNames() const {
    std::vector<std::string> names;
    for (int i = 1; i < m_firstShown; ++i)
        names.push_back(m_crumbs[static_cast<std::size_t>(i)].name);
    return names;
}

void Breadcrumbs::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void Breadcrumbs::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) relayout();
}

void Breadcrumbs::relayout() {
    const int count = static_cast<int>(m_buttons.size());
    // Widths are measured on the whole names; an earlier pass may have elided the last one.
    for (int i = 0; i < count; ++i) {
        const QString name = literalButtonText(m_crumbs[static_cast<std::size_t>(i)].name);
        if (m_buttons[static_cast<std::size_t>(i)]->text() != name)
            m_buttons[static_cast<std::size_t>(i)]->setText(name);
    }
    // Fold from the left until the trail fits; the last crumb always stays.
    m_firstShown = 1;
    // Stops at count - 1, so at least the last crumb shows. For example, at width 300 the 354 px
    // trail above folds to firstShown 2: 60 + 18 + a 20 px "…" + 2 × 98 = 294, which fits.
    while (m_firstShown < count - 1 && trailWidth(m_firstShown, m_firstShown > 1) > width())
        ++m_firstShown;
    const bool folded = m_firstShown > 1;

    QMenu* menu = m_more->menu();
    // The menu is rebuilt on every pass from the crumbs folded now.
    menu->clear();
    for (int i = 1; i < m_firstShown; ++i) {
        const Crumb& crumb = m_crumbs[static_cast<std::size_t>(i)];
        QAction* action = menu->addAction(literalButtonText(crumb.name));
        action->setEnabled(crumb.enabled);
        QObject::connect(action, &QAction::triggered, this, [open = crumb.open] { open(); });
    }

    int x = 0;
    const int h = height();
    // Centres a widget vertically, no taller than the bar, then moves x past it and one spacing.
    const auto place = [&](QWidget* widget, int width) {
        const int itemHeight = std::min(widget->sizeHint().height(), h);
        widget->setGeometry(x, (h - itemHeight) / 2, width, itemHeight);
        widget->show();
        x += width + spacing;
    };
    const auto placeChevron = [&](QLabel* label) {
        label->setGeometry(x, (h - chevronSize) / 2, chevronSize, chevronSize);
        label->show();
        x += chevronSize + spacing;
    };
    for (int i = 0; i < count; ++i) {
        QPushButton* button = m_buttons[static_cast<std::size_t>(i)];
        const bool shown = i == 0 || i >= m_firstShown;
        // Every chevron is hidden first. Only the ones placed below are shown again, so chevrons
        // of folded crumbs stay hidden.
        if (i > 0) m_chevrons[static_cast<std::size_t>(i - 1)]->setVisible(false);
        if (!shown) {
            button->hide();
            continue;
        }
        // "…" and its own chevron go just before the first crumb shown after the fold.
        if (i > 0 && i == m_firstShown && folded) {
            placeChevron(m_moreChevron);
            place(m_more, m_more->sizeHint().width());
        }
        if (i > 0) placeChevron(m_chevrons[static_cast<std::size_t>(i - 1)]);
        const QString name = literalButtonText(m_crumbs[static_cast<std::size_t>(i)].name);
        int wanted = button->sizeHint().width();
        if (i == count - 1 && x + wanted > width()) {
            // Even folded the last crumb is too wide: it shows the start and end of its name.
            const int room = std::max(width() - x, 24);
            // The button's width beyond its text is kept as padding, and the text gets what
            // remains, but never less than 8 px.
            const int padding = wanted - button->fontMetrics().horizontalAdvance(name);
            button->setText(button->fontMetrics().elidedText(name, Qt::ElideMiddle,
                                                             std::max(room - padding, 8)));
            wanted = room;
        }
        place(button, wanted);
    }
    m_more->setVisible(folded);
    m_moreChevron->setVisible(folded);
}

}  // namespace tidora::app
