/*
 * Checks the device owner in a coroutine. A modal dialog asks for the account password, the
 * coroutine waits on a latch the dialog opens when it finishes, then the verifier runs in the
 * background and its answer becomes an Outcome. The dialog and the coroutine share only a
 * PromptAnswer held by shared pointer, so it lives as long as either side needs it.
 */
#include "TidoraApp/PasswordAuth.h"

#include <memory>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "BMPlatform/AccountPassword.h"
#include "TidoraApp/QtText.h"
#include "TidoraAppCore/FormatKey.h"

namespace tidora::app {

namespace {

// What the dialog hands back to the waiting check: the password, or none when cancelled. The
// dialog itself never reaches the task.
struct PromptAnswer {
    Latch answered;
    std::optional<std::string> password;
};

// Returns as soon as the dialog is shown. The dialog deletes itself on close, and its answer
// reaches the caller only through the shared PromptAnswer.
void showPrompt(const std::string& text, const std::shared_ptr<PromptAnswer>& answer) {
    auto* dialog = new QDialog(QApplication::activeWindow());
    dialog->setObjectName(QStringLiteral("passwordPrompt"));
    dialog->setWindowTitle(QStringLiteral("Tidora"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(dialog);
    QLabel* reason = dataLabel(text, "passwordReason", dialog);
    reason->setWordWrap(true);
    layout->addWidget(reason);
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("passwordField"));
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(QStringLiteral("Password"));
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Ok, dialog);
    buttons->setObjectName(QStringLiteral("passwordButtons"));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // finished fires on accept and on reject alike. The latch always opens, and a password is
    // stored only on accept.
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, field](int result) {
        if (result == QDialog::Accepted) answer->password = field->text().toStdString();
        answer->answered.open();
    });
    // open() does not block, unlike exec(), so evaluate can suspend on the latch while the event
    // loop runs the dialog.
    dialog->open();
    field->setFocus();
}

}  // namespace

PasswordAuth::PasswordAuth(Background& background, Verify verify)
    : m_background(background), m_verify(std::move(verify)) {
    // An empty Verify is replaced by the check of the current user's account password.
    if (!m_verify) {
        m_verify = [](const std::string& password) {
            return AccountPassword::verify(
                {.user = AccountPassword::currentUser(), .password = password});
        };
    }
}

std::string PasswordAuth::prompt(const std::string& reason) {
    return fillKey("Tidora is trying to %@.", {reason});
}

Task<DeviceOwnerAuth::Outcome> PasswordAuth::evaluate(std::string reason) {
    const auto answer = std::make_shared<PromptAnswer>();
    showPrompt(prompt(reason), answer);
    co_await answer->answered.wait();
    // No password means the dialog was cancelled; the verifier is never called.
    if (!answer->password) co_return Outcome{.approved = false, .error = "Canceled by user."};
    // The check carries its own copy of the verifier and takes the password out of the shared
    // answer.
    const auto check = [verify = m_verify, password = std::move(*answer->password)] {
        return verify(password);
    };
    // After the move the optional is reset, so the shared answer no longer holds a password value.
    answer->password.reset();
    // offMain runs the check on the background; a result of nothing means the password was right.
    const std::optional<std::string> failure = co_await offMain(m_background, check);
    if (failure) co_return Outcome{.approved = false, .error = *failure};
    co_return Outcome{.approved = true, .error = std::nullopt};
}

}  // namespace tidora::app
