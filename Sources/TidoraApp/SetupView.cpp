/*
 * Builds the Setup screen: a scrolling column holding a header, a card of three StepRow rows with
 * their controls, two hideable message rows and a footer with Re-check. Each change to the agent
 * controller's or the assistant connector's observables recomputes a SetupPage through setupPage()
 * and pushes it into the rows and controls in update(). The constructor builds the rows from a
 * first page, and makeStepControls() depends on makeSteps() having filled m_steps. Refreshes are
 * started when the screen is shown by a non-spontaneous show event, on Re-check, and each time the
 * application becomes active while the screen is visible.
 */
#include "TidoraApp/SetupView.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "BMPlatform/ProcessInfo.h"
#include "TidoraApp/AppearanceSetting.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/Symbols.h"
#include "TidoraApp/Tint.h"

namespace tidora::app {

namespace {

// Logical pixel size of a step's status symbol. drawSymbol multiplies it by the device pixel ratio
// for the pixmap.
constexpr int symbolSize = 22;

// Chooses the system colour for the palette's light or dark scheme. Pending falls through to the
// dimmed placeholder colour.
QColor statusColor(StepStatus status, const QPalette& palette) {
    const ColorScheme scheme = schemeOf(palette);
    switch (status) {
    case StepStatus::done: return color(SystemColor::green, scheme);
    case StepStatus::actionNeeded: return color(SystemColor::orange, scheme);
    case StepStatus::pending: break;
    case StepStatus::error: return color(SystemColor::red, scheme);
    }
    return palette.color(QPalette::PlaceholderText);
}

// The step card: the steps on the raised background of the window, with rounded corners.
class StepCard final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fills the widget's rect with the Base colour and 12-pixel corners, with no outline.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawRoundedRect(rect(), 12, 12);
    }
};

// A hairline between two steps, faint in either appearance.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    // Window text at 12% opacity, so the line follows the palette in light and dark alike.
    void paintEvent(QPaintEvent*) override {
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.12);
        QPainter(this).fillRect(rect(), line);
    }
};

}  // namespace

// The title is set once here from the step's number and title. setStep later changes only the
// detail and the status.
StepRow::StepRow(const SetupStep& step, QWidget* parent)
    : QWidget(parent),
      m_status(step.status),
      m_symbol(new QLabel(this)),
      m_title(dataLabel(std::to_string(step.number) + ". " + step.title, "stepTitle", this)),
      m_detail(secondary(dataLabel(step.detail, "stepDetail", this))),
      m_controls(new QHBoxLayout) {
    // m_controls is created without a parent and becomes owned through addLayout below.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);
    m_symbol->setObjectName(QStringLiteral("stepStatus"));
    m_symbol->setFixedWidth(28);
    m_symbol->setAlignment(Qt::AlignCenter);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    m_title->setFont(scaled(m_title->font(), 1.0, QFont::DemiBold));
    m_detail->setFont(scaled(m_detail->font(), 0.95));
    m_detail->setWordWrap(true);
    lines->addWidget(m_title);
    lines->addWidget(m_detail);
    row->addLayout(lines, 1);
    row->addSpacing(12);
    m_controls->setSpacing(8);
    row->addLayout(m_controls);
    // Fills in the detail, the accessible name and the symbol, so construction and later updates
    // take the same path.
    setStep(step);
}

void StepRow::setStep(const SetupStep& step) {
    m_detail->setText(qt(step.detail));
    m_status = step.status;
    m_symbol->setAccessibleName(qt(name(step.status)));
    drawSymbol();
}

void StepRow::addControl(QWidget* control) { m_controls->addWidget(control, 0, Qt::AlignVCenter); }

// The symbol is a pixmap with its colour already applied, so a palette change must redraw it.
void StepRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) drawSymbol();
    QWidget::changeEvent(event);
}

void StepRow::drawSymbol() {
    m_symbol->setPixmap(symbolPixmap(symbol(m_status), statusColor(m_status, palette()), symbolSize,
                                     devicePixelRatioF()));
}

// Starts hidden; setMessage shows it only once it is given a message.
SetupMessageRow::SetupMessageRow(const char* textName, QWidget* parent)
    : QWidget(parent), m_symbol(new QLabel(this)), m_text(dataLabel("", textName, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_symbol->setObjectName(QStringLiteral("messageSymbol"));
    row->addWidget(m_symbol, 0, Qt::AlignTop);
    m_text->setWordWrap(true);
    m_text->setFont(scaled(m_text->font(), 0.95));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    row->addWidget(m_text, 1);
    setVisible(false);
}

// With no message the row just hides, keeping the old text and tone until the next message
// replaces them.
void SetupMessageRow::setMessage(const std::optional<SetupMessage>& message) {
    setVisible(message.has_value());
    if (!message) return;
    m_text->setText(qt(message->text));
    m_tone = message->tone;
    // Records the tone's symbol name as a dynamic property on the label, alongside the drawn
    // pixmap.
    m_symbol->setProperty("symbol", qt(symbol(m_tone)));
    drawSymbol();
}

void SetupMessageRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) drawSymbol();
    QWidget::changeEvent(event);
}

void SetupMessageRow::drawSymbol() {
    const QColor tint = m_tone == SetupMessage::Tone::warning
                            ? color(SystemColor::orange, schemeOf(palette()))
                            : palette().color(QPalette::PlaceholderText);
    m_symbol->setPixmap(symbolPixmap(symbol(m_tone), tint, 16, devicePixelRatioF()));
    // A warning's text is orange too; the text follows the row's palette otherwise.
    QPalette look = palette();
    if (m_tone == SetupMessage::Tone::warning) look.setColor(QPalette::WindowText, tint);
    m_text->setPalette(look);
}

SetupView::SetupView(AgentController& agent, MainExecutor& executor,
                     std::unique_ptr<AssistantConnector> assistants, QWidget* parent)
    : QWidget(parent), m_agent(agent), m_executor(executor), m_assistants(std::move(assistants)) {
    setObjectName(QStringLiteral("screen.setup"));
    setWindowTitle(QStringLiteral("Setup"));
    setMinimumSize(560, 440);
    // The first page is used only to create the step rows. update(), reached from observeModel()
    // at the end of the constructor, applies every later page.
    const SetupPage page = setupPage(SetupInputs::of(m_agent, *m_assistants));
    QWidget* content = makeScrollingContent();
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(28, 28, 28, 28);
    stack->setSpacing(24);

    stack->addLayout(makeHeader(content));
    stack->addWidget(makeSteps(content, page));
    // Must follow makeSteps: the controls are parented to, and placed in, m_steps[0..2].
    makeStepControls();

    QLabel* hint = secondary(dataLabel(SetupTexts::settingsHint, "setup.settingsHint", content));
    hint->setFont(scaled(hint->font(), 0.95));
    hint->setWordWrap(true);
    stack->addWidget(hint);

    m_assistantMessage = new SetupMessageRow("setup.assistantMessage", content);
    m_assistantMessage->setObjectName(QStringLiteral("setup.assistantMessageRow"));
    stack->addWidget(m_assistantMessage);
    m_agentError = new SetupMessageRow("setup.agentError", content);
    m_agentError->setObjectName(QStringLiteral("setup.agentErrorRow"));
    stack->addWidget(m_agentError);

    stack->addLayout(makeFooter(content));
    stack->addStretch(1);

    // Each activation picks up what the user changed in the system's settings meanwhile.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                // The refresh runs only when the application becomes active while the screen is
                // visible. The spawned task is not kept.
                if (state == Qt::ApplicationActive && isVisible())
                    m_executor.spawn(m_agent.refresh());
            });

    observeModel();
}

// The page's column, at most 880 wide and centred in a scroll area.
QWidget* SetupView::makeScrollingContent() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("setup.scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    // The area has no parent until setWidget hands it to the scroll area. Once the content reaches
    // 880 wide, the two equal stretches share the rest, which centres it.
    auto* area = new QWidget;
    auto* centring = new QHBoxLayout(area);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(area);
    content->setMaximumWidth(880);
    centring->addStretch(0);
    centring->addWidget(content, 1);
    centring->addStretch(0);
    scroll->setWidget(area);
    return content;
}

QVBoxLayout* SetupView::makeHeader(QWidget* content) {
    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    QLabel* title = dataLabel(SetupTexts::title, "setup.title", content);
    title->setFont(scaled(title->font(), 1.6, QFont::DemiBold));
    header->addWidget(title);
    QLabel* intro = secondary(dataLabel(SetupTexts::intro, "setup.intro", content));
    intro->setWordWrap(true);
    header->addWidget(intro);
    return header;
}

// The three steps' rows on one card.
QWidget* SetupView::makeSteps(QWidget* content, const SetupPage& page) {
    auto* card = new StepCard(content);
    card->setObjectName(QStringLiteral("setup.steps"));
    auto* steps = new QVBoxLayout(card);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(0);
    // One row per entry of m_steps, with a divider before every row but the first, so three rows
    // get two dividers. page.steps must have at least three entries.
    for (std::size_t i = 0; i < m_steps.size(); ++i) {
        if (i > 0) steps->addWidget(new Divider(card));
        m_steps[i] = new StepRow(page.steps[i], card);
        // Names the rows setup.step1 to setup.step3, counting from one.
        m_steps[i]->setObjectName(QStringLiteral("setup.step%1").arg(i + 1));
        steps->addWidget(m_steps[i]);
    }
    return card;
}

// Each step's control: the agent's button, Open Settings, and the menu of assistants to connect.
void SetupView::makeStepControls() {
    // The button's text and prominence come from update(). A press acts on the action that
    // update() last stored.
    m_agentButton = new QPushButton(m_steps[0]);
    m_agentButton->setObjectName(QStringLiteral("setup.agentButton"));
    m_steps[0]->addControl(m_agentButton);
    connect(m_agentButton, &QPushButton::clicked, this, [this] { pressAgentButton(); });

    m_openSettings = new QPushButton(qt(SetupTexts::openSettings), m_steps[1]);
    m_openSettings->setObjectName(QStringLiteral("setup.openSettings"));
    setProminent(m_openSettings);
    m_steps[1]->addControl(m_openSettings);
    // A direct call, not a spawned task.
    connect(m_openSettings, &QPushButton::clicked, this, [this] { m_agent.openFullDiskAccess(); });

    m_connect = new QToolButton(m_steps[2]);
    m_connect->setObjectName(QStringLiteral("setup.connect"));
    m_connect->setText(qt(SetupTexts::connect));
    m_connect->setPopupMode(QToolButton::InstantPopup);
    m_connect->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(m_connect);
    menu->setObjectName(QStringLiteral("setup.connectMenu"));
    // One menu entry per assistant client. Each lambda captures its client by value, so every
    // entry connects its own client.
    for (const AssistantClient client : AssistantClient::allCases()) {
        QAction* entry = menu->addAction(qt(client::assistantName(client)));
        entry->setObjectName(QStringLiteral("connect.") + qt(client.raw()));
        connect(entry, &QAction::triggered, this,
                [this, client] { m_executor.spawn(m_assistants->connect(client)); });
    }
    m_connect->setMenu(menu);
    m_steps[2]->addControl(m_connect);
}

// What the checks found, and Check Again.
QHBoxLayout* SetupView::makeFooter(QWidget* content) {
    auto* footer = new QHBoxLayout;
    m_footer = secondary(dataLabel("", "setup.footer", content));
    m_footer->setFont(scaled(m_footer->font(), 0.95));
    footer->addWidget(m_footer);
    footer->addStretch(1);
    m_recheck = new QPushButton(symbolIcon("arrow.clockwise"), qt(SetupTexts::recheck), content);
    m_recheck->setObjectName(QStringLiteral("setup.recheck"));
    footer->addWidget(m_recheck);
    connect(m_recheck, &QPushButton::clicked, this,
            [this] { m_executor.spawn(m_agent.refresh()); });
    return footer;
}

void SetupView::observeModel() {
    const auto changed = [this] { update(); };
    // Eight observables, each redrawing the whole page. The final update() makes the screen
    // correct before any of them fires.
    m_subscriptions.push_back(m_agent.serviceState().observe(changed));
    m_subscriptions.push_back(m_agent.report().observe(changed));
    m_subscriptions.push_back(m_agent.actionError().observe(changed));
    m_subscriptions.push_back(m_agent.connectionError().observe(changed));
    m_subscriptions.push_back(m_agent.isRefreshing().observe(changed));
    m_subscriptions.push_back(m_assistants->connected().observe(changed));
    m_subscriptions.push_back(m_assistants->message().observe(changed));
    m_subscriptions.push_back(m_assistants->failed().observe(changed));
    update();
}

// The subscriptions end before the widgets they update.
SetupView::~SetupView() { m_subscriptions.clear(); }

void SetupView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window.
    // Only explicit shows refresh.
    if (event->spontaneous()) return;
    m_assistants->refresh();
    // Each explicit show replaces the task held in m_shownRefresh with a new refresh.
    m_shownRefresh = ScopedTask(m_executor.spawn(m_agent.refresh()));
}

void SetupView::update() {
    // Recomputed from scratch each time, so the rows and controls always match the current inputs.
    const SetupPage page = setupPage(SetupInputs::of(m_agent, *m_assistants));
    for (std::size_t i = 0; i < m_steps.size(); ++i) m_steps[i]->setStep(page.steps[i]);
    // Stored so that pressAgentButton acts on the action the button is showing.
    m_agentAction = page.agentAction;
    m_agentButton->setText(qt(label(page.agentAction)));
    // Only the enable action is drawn with the accent colour; the other actions use the plain
    // style.
    setProminent(m_agentButton, page.agentAction == AgentAction::enable
                                    ? std::optional(Palette::accent)
                                    : std::nullopt);
    m_openSettings->setVisible(page.showsOpenSettings);
    m_openSettings->setEnabled(page.openSettingsEnabled);
    m_assistantMessage->setMessage(page.assistantMessage);
    m_agentError->setMessage(page.agentError);
    m_footer->setText(qt(page.footer));
    m_recheck->setEnabled(page.recheckEnabled);
}

void SetupView::pressAgentButton() {
    switch (m_agentAction) {
    case AgentAction::enable: m_executor.spawn(m_agent.enableAgent()); break;
    case AgentAction::disable: m_executor.spawn(m_agent.disableAgent()); break;
    // Opening Login Items is a direct call. Enabling and disabling are asynchronous tasks that are
    // spawned and not kept.
    case AgentAction::openLoginItems: m_agent.openLoginItems(); break;
    }
}

QWidget* makeSetupScreen(const ScreenContext& context) {
    // If the executable's own path is unknown, "Tidora" is used in its place to find the bundled
    // tool. The connector runs that tool on a ThreadBackground.
    const auto tool = bundledToolPath(ProcessInfo::ownExecutablePath().value_or("Tidora"));
    auto assistants = std::make_unique<AssistantConnector>(
        context.executor, std::make_shared<ThreadBackground>(), toolRunner(tool));
    return new SetupView(context.models.agent, context.executor, std::move(assistants));
}

}  // namespace tidora::app
