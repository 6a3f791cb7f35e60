/*
 * Builds the Learning screen from a LearningModel: a scrolling column listing rules and learned
 * patterns, each row with a button that spawns the matching model task on the executor. The view
 * subscribes to the model's preferences and patterns and rebuilds every row on any change. A
 * separate subscription keeps the error line in step with the model's message. rebuild first
 * clears all layout items, then adds both sections in order. ConfidenceBar paints from the values
 * LearningTexts derives from a pattern's confidence.
 */
#include "TidoraApp/LearningView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "BMPlatform/HomeFolder.h"
#include "TidoraApp/AppearanceSetting.h"
#include "TidoraApp/ItemParts.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/ScreenParts.h"
#include "TidoraAppCore/LearningTexts.h"
#include "TidoraClient/Format.h"

namespace tidora::app {

namespace {

// A data label with its font made bold; the label's own font is copied and changed, so its other
// font settings stay.
QLabel* sectionHeader(std::string_view text, const char* objectName, QWidget* parent) {
    QLabel* label = dataLabel(text, objectName, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// The rule's action as a small capsule in its colour.
QWidget* badge(PreferenceAction action, QWidget* parent) {
    // Text and colour both come from LearningTexts, so the badge carries no wording of its own.
    const LearningTexts::RuleBadge shown = LearningTexts::ruleBadge(action);
    auto* label = new Badge(std::string(shown.text), shown.color, parent);
    label->setObjectName(QStringLiteral("learning.ruleBadge"));
    return label;
}

}  // namespace

ConfidenceBar::ConfidenceBar(double value, QWidget* parent) : QWidget(parent), m_value(value) {
    setObjectName(QStringLiteral("learning.confidence"));
    setFixedSize(36, 6);
    setAccessibleName(qt(LearningTexts::confidenceBar(value).accessibleName));
}

void ConfidenceBar::paintEvent(QPaintEvent*) {
    const LearningTexts::ConfidenceBar bar = LearningTexts::confidenceBar(m_value);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The track is the window text colour at 18 % alpha, so it follows the palette in light and
    // dark schemes.
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.18);
    painter.setBrush(track);
    painter.drawRoundedRect(
        QRectF(0, 0, LearningTexts::ConfidenceBar::width, LearningTexts::ConfidenceBar::height), 3,
        3);
    // The fill is drawn over the track from the left edge, with its width from
    // LearningTexts::confidenceBar and the same height and corner radius.
    painter.setBrush(color(bar.fill, schemeOf(palette())));
    painter.drawRoundedRect(QRectF(0, 0, bar.fillWidth, LearningTexts::ConfidenceBar::height), 3,
                            3);
}

LearningView::LearningView(LearningModel& model, MainExecutor& executor, QWidget* parent)
    : QWidget(parent), m_model(model), m_executor(executor) {
    setObjectName(QStringLiteral("screen.learning"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    // The refresh button spawns a new load each time. The lambda holds the model and executor by
    // reference, which the constructor's contract keeps alive.
    layout->addLayout(headingWithRefresh("Learning", "learning", this,
                                         [&model, &executor] { executor.spawn(model.load()); }));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("learning.list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_content = new QWidget(scroll);
    m_rows = new QVBoxLayout(m_content);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    scroll->setWidget(m_content);
    layout->addWidget(scroll, 1);
    m_error = new ErrorLine("learning.error", this);
    layout->addWidget(m_error);

    // A change to either list rebuilds the whole screen. The subscriptions are kept in
    // m_subscriptions, so they last as long as the view.
    const auto changed = [this] { rebuild(); };
    m_subscriptions.push_back(m_model.preferences().observe(changed));
    m_subscriptions.push_back(m_model.patterns().observe(changed));
    m_subscriptions.push_back(
        m_model.errorMessage().observe([this] { m_error->setMessage(*m_model.errorMessage()); }));
    // The rows and the error line are filled once from the current values before the first load;
    // later values arrive through the subscriptions.
    rebuild();
    m_error->setMessage(*m_model.errorMessage());
    // Holding the initial load in m_load ties that task to the view's lifetime.
    m_load = ScopedTask(m_executor.spawn(m_model.load()));
}

// Ends the subscriptions in the destructor body, before any member or child widget is destroyed,
// so no model change can call rebuild or touch m_error during teardown.
LearningView::~LearningView() { m_subscriptions.clear(); }

void LearningView::rebuild() {
    clearRows();
    // Looked up on each rebuild and passed to every row's shownPath.
    std::string home;
    try {
        home = HomeFolder::path();
    } catch (const std::runtime_error&) {
        // Without a home folder every path shows in full.
    }

    m_rows->addWidget(sectionHeader("Your rules", "learning.rulesHeader", m_content));
    if (m_model.preferences()->empty()) {
        m_rows->addWidget(secondary(dataLabel(
            "No rules yet. Right-click an item in Smart Clean to always or never clean it.",
            "learning.rulesEmpty", m_content)));
    }
    for (const UserPreference& rule : *m_model.preferences()) {
        m_rows->addWidget(makeRuleRow(rule, home));
    }

    // The patterns section follows the rules after a 12-point gap. Each empty section gets a
    // one-line note in place of rows.
    m_rows->addSpacing(12);
    m_rows->addWidget(sectionHeader("What Tidora learned", "learning.patternsHeader", m_content));
    if (m_model.patterns()->empty()) {
        m_rows->addWidget(
            secondary(dataLabel("Nothing learned yet. Tidora learns from what you clean, keep and "
                                "restore \u2014 all on this Mac.",
                                "learning.patternsEmpty", m_content)));
    }
    // Taken once, so every pattern's detail is worded against the same moment.
    const Date now = Date::now();
    for (const LearnedPattern& pattern : *m_model.patterns()) {
        m_rows->addWidget(makePatternRow(pattern, home, now));
    }
    QLabel* footer =
        secondary(dataLabel("Learning only changes what is pre-selected. It never cleans anything "
                            "on its own and never overrides safety rules.",
                            "learning.footer", m_content),
                  0.85);
    footer->setWordWrap(true);
    m_rows->addWidget(footer);
    // The final stretch keeps the rows packed at the top of the scroll area.
    m_rows->addStretch(1);
}

void LearningView::clearRows() {
    // Calling takeAt(0) repeatedly empties the layout, spacings and the stretch included. Deleting
    // the item frees only its layout wrapper, not the widget.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of the tree at once, so that nothing finds the old rows; freed on a later turn.
            widget->hide();
            widget->setParent(nullptr);
            // A rebuild may follow a Remove or Forget click; deleteLater keeps that button alive
            // until control returns to the event loop.
            widget->deleteLater();
        }
        delete item;
    }
}

// A rule: always or never, its path, and Remove.
QWidget* LearningView::makeRuleRow(const UserPreference& rule, const std::string& home) {
    const std::string path = client::Format::shownPath(rule.path, home);
    auto* row = new QWidget(m_content);
    row->setObjectName(QStringLiteral("learning.rule"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->addWidget(badge(rule.action, row));
    line->addWidget(new ElidedLabel(path, "learning.rulePath", row), 1);
    auto* remove = new QPushButton(QStringLiteral("Remove"), row);
    remove->setObjectName(QStringLiteral("learning.remove"));
    remove->setAccessibleName(qt("Remove rule for " + path));
    // The rule id is captured by value, so the handler does not refer back to the rule object it
    // was built from.
    connect(remove, &QPushButton::clicked, this,
            [this, id = rule.id] { m_executor.spawn(m_model.removePreference(id)); });
    line->addWidget(remove);
    return row;
}

// A learned pattern: its confidence, an example path with the pattern's detail, and Forget.
QWidget* LearningView::makePatternRow(const LearnedPattern& pattern, const std::string& home,
                                      const Date& now) {
    const std::string path = client::Format::shownPath(pattern.examplePath, home);
    auto* row = new QWidget(m_content);
    row->setObjectName(QStringLiteral("learning.pattern"));
    // The pattern key also serves as the row's tool tip.
    row->setToolTip(app::toolTip(pattern.key));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(12);
    line->addWidget(new ConfidenceBar(pattern.confidence, row), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ElidedLabel(path, "learning.patternPath", row));
    texts->addWidget(secondary(
        dataLabel(LearningTexts::detail(pattern, now), "learning.patternDetail", row), 0.85));
    line->addLayout(texts, 1);
    auto* forget = new QPushButton(QStringLiteral("Forget"), row);
    forget->setObjectName(QStringLiteral("learning.forget"));
    forget->setAccessibleName(qt("Forget " + path));
    // The key is captured by value, like the rule id in makeRuleRow.
    connect(forget, &QPushButton::clicked, this,
            [this, key = pattern.key] { m_executor.spawn(m_model.forget(key)); });
    line->addWidget(forget);
    return row;
}

}  // namespace tidora::app
