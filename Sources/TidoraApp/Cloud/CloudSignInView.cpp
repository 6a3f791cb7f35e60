/*
 * Builds the two-step e-mail sign-in form and keeps it in line with the cloud model. The
 * constructor stacks the e-mail step and the code step. It wires the fields and buttons to send()
 * and verify(), which spawn the model's sendCode and verify tasks on the executor. It also
 * subscribes update() to the model's sign-in step, busy flag and error. update() alone picks the
 * visible step, enables the buttons, shows the progress bar and the error, and fills in a
 * development code.
 */
#include "TidoraApp/Cloud/CloudSignInView.h"

#include <algorithm>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "TidoraApp/QtText.h"
#include "TidoraApp/Symbols.h"
#include "TidoraApp/Tint.h"
#include "TidoraAppCore/CloudTexts.h"

namespace tidora::app {

namespace {

QPushButton* button(const char* text, const char* objectName, QWidget* parent) {
    auto* made = new QPushButton(QString::fromUtf8(text), parent);
    made->setObjectName(QString::fromLatin1(objectName));
    return made;
}

}  // namespace

CloudSignInView::CloudSignInView(CloudModel& model, MainExecutor& executor, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_executor(executor),
      m_steps(new QStackedWidget(this)),
      m_email(new QLineEdit(this)),
      m_send(button("Send Sign-In Code", "cloud.sendCode", this)),
      m_codePrompt(dataLabel("", "cloud.codePrompt", this)),
      m_code(new QLineEdit(this)),
      m_signIn(button("Sign In", "cloud.signInButton", this)),
      m_devCode(dataLabel("", "cloud.devCode", this)),
      m_progress(new QProgressBar(this)),
      m_error(dataLabel("", "cloud.signInError", this)) {
    setObjectName(QStringLiteral("cloud.signIn"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(18);
    layout->addStretch(1);
    makeIntro(layout);
    // Added in this order so index 0 is the e-mail step and index 1 the code step, as update()
    // assumes.
    m_steps->addWidget(makeEmailStep());
    m_steps->addWidget(makeCodeStep());
    m_steps->setFixedWidth(300);
    layout->addWidget(m_steps, 0, Qt::AlignHCenter);

    m_progress->setObjectName(QStringLiteral("cloud.signInProgress"));
    // A range of 0 to 0 makes the bar an indeterminate busy indicator; update() shows it only
    // while the model is busy.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(120);
    layout->addWidget(m_progress, 0, Qt::AlignHCenter);
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignHCenter);
    m_error->setFixedWidth(420);
    tintRole(m_error, QPalette::WindowText, Palette::critical);
    layout->addWidget(m_error, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    connectActions();
    observeModel();
}

// The drive's symbol, name and pitch.
void CloudSignInView::makeIntro(QVBoxLayout* layout) {
    auto* symbol = new QLabel(this);
    showSymbol(symbol, "icloud.and.arrow.up", 44, Palette::accent);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    QLabel* title = dataLabel("tdDrive", "cloud.signInTitle", this);
    title->setFont(scaled(title->font(), 1.6, QFont::DemiBold));
    layout->addWidget(title, 0, Qt::AlignHCenter);
    QLabel* pitch = dataLabel(
        "Free space without losing anything: files you move here leave this Mac and stay in the "
        "cloud. Bring them back any time, or open them from tdDrive in Finder.",
        "cloud.signInPitch", this);
    pitch->setWordWrap(true);
    pitch->setAlignment(Qt::AlignHCenter);
    // A centring layout gives a wrapped label the height of one line unless told.
    pitch->setFixedWidth(460);
    pitch->setMinimumHeight(pitch->heightForWidth(460));
    pitch->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(pitch, 0, Qt::AlignHCenter);
}

QWidget* CloudSignInView::makeEmailStep() {
    auto* emailStep = new QWidget(m_steps);
    auto* emailLayout = new QVBoxLayout(emailStep);
    emailLayout->setContentsMargins(0, 0, 0, 0);
    emailLayout->setSpacing(10);
    m_email->setObjectName(QStringLiteral("cloud.email"));
    m_email->setPlaceholderText(QStringLiteral("Email"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    emailLayout->addWidget(m_email);
    m_send->setDefault(true);
    emailLayout->addWidget(m_send, 0, Qt::AlignHCenter);
    emailLayout->addStretch(1);
    return emailStep;
}

// The code step, with the way back to the e-mail step.
QWidget* CloudSignInView::makeCodeStep() {
    auto* codeStep = new QWidget(m_steps);
    auto* codeLayout = new QVBoxLayout(codeStep);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    codeLayout->setSpacing(10);
    m_codePrompt->setWordWrap(true);
    m_codePrompt->setAlignment(Qt::AlignHCenter);
    codeLayout->addWidget(m_codePrompt);
    m_code->setObjectName(QStringLiteral("cloud.code"));
    m_code->setPlaceholderText(QStringLiteral("Code"));
    m_code->setAlignment(Qt::AlignHCenter);
    m_code->setFont(sized(m_code->font(), 18, QFont::DemiBold));
    codeLayout->addWidget(m_code);
    m_signIn->setDefault(true);
    codeLayout->addWidget(m_signIn, 0, Qt::AlignHCenter);
    auto* different = button("Use a different email", "cloud.differentEmail", codeStep);
    different->setFlat(true);
    codeLayout->addWidget(different, 0, Qt::AlignHCenter);
    secondary(m_devCode, 0.85);
    codeLayout->addWidget(m_devCode, 0, Qt::AlignHCenter);
    connect(different, &QPushButton::clicked, this, [this] {
        // Only the model's step is reset. The view follows through its observer, going back to the
        // e-mail step with the address still typed. Clearing the code field keeps an old code from
        // carrying over.
        m_model.signIn().set(CloudModel::SignIn::askEmail());
        m_code->clear();
    });
    return codeStep;
}

void CloudSignInView::connectActions() {
    connect(m_email, &QLineEdit::returnPressed, this, [this] { send(); });
    // Each keystroke re-runs update(), so the enabled state of the buttons follows the typed text.
    connect(m_email, &QLineEdit::textChanged, this, [this] { update(); });
    connect(m_send, &QPushButton::clicked, this, [this] { send(); });
    // Return sends whatever was typed; only the button waits for a whole code.
    connect(m_code, &QLineEdit::returnPressed, this, [this] { verify(); });
    connect(m_code, &QLineEdit::textChanged, this, [this] { update(); });
    connect(m_signIn, &QPushButton::clicked, this, [this] { verify(); });
}

void CloudSignInView::observeModel() {
    const auto changed = [this] { update(); };
    // The subscriptions live in m_subscriptions for the form's lifetime, and all three values
    // share the one update().
    m_subscriptions.push_back(m_model.signIn().observe(changed));
    m_subscriptions.push_back(m_model.busy().observe(changed));
    m_subscriptions.push_back(m_model.errorMessage().observe(changed));
    // Brings the form to the model's current step, busy flag and error straight away.
    update();
}

void CloudSignInView::send() {
    const std::string email = m_email->text().toStdString();
    // The same '@' test that enables the send button; an address without one is ignored.
    if (email.find('@') == std::string::npos) return;
    m_executor.spawn(m_model.sendCode(email));
}

void CloudSignInView::verify() {
    const CloudModel::SignIn& step = *m_model.signIn();
    // Nothing is sent outside the code step, and the address comes from the model's step, not the
    // e-mail field.
    if (step.step != CloudModel::SignIn::Step::code) return;
    m_executor.spawn(m_model.verify(step.email, m_code->text().toStdString()));
}

void CloudSignInView::update() {
    const CloudModel::SignIn& step = *m_model.signIn();
    const bool busy = *m_model.busy();
    const bool codeStep = step.step == CloudModel::SignIn::Step::code;
    m_steps->setCurrentIndex(codeStep ? 1 : 0);
    // Sending needs the model idle and an '@' in the address. The prompt is rewritten on either
    // step.
    m_send->setEnabled(!busy && m_email->text().contains(QLatin1Char('@')));
    m_codePrompt->setText(qt("Enter the 6-digit code sent to " + step.email + "."));
    const std::optional<std::string> devCode = codeStep ? step.devCode : std::nullopt;
    m_devCode->setVisible(devCode.has_value());
    if (devCode) m_devCode->setText(qt("Development server: the code is " + *devCode));
    // Filled each time the hint comes on screen, not again while it stays.
    if (devCode && m_filledDevCode != devCode) {
        // Recorded before setText, because setText fires textChanged, which calls update() again;
        // the nested call then finds the code already filled and leaves the field alone. When the
        // step first carries a development code, it is written once. Later edits by the user stay
        // until the hint goes and comes back.
        m_filledDevCode = devCode;
        m_code->setText(qt(*devCode));
    }
    // Forgetting the code when the hint goes lets the same code be filled again the next time it
    // appears.
    if (!devCode) m_filledDevCode.reset();
    // Sign In needs the model idle and a code that isCompleteCode accepts.
    m_signIn->setEnabled(!busy && isCompleteCode(m_code->text().toStdString()));
    m_progress->setVisible(busy);
    const auto& error = *m_model.errorMessage();
    m_error->setVisible(error.has_value());
    m_error->setText(error ? qt(*error) : QString());
    // An empty label has no height for a width (-1).
    m_error->setMinimumHeight(std::max(0, m_error->heightForWidth(m_error->width())));
}

}  // namespace tidora::app
