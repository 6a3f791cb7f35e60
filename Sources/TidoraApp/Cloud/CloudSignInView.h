#pragma once
// The e-mail sign-in form of the Cloud screen: the address step ("Send Sign-In Code") and the code
// step ("Sign In", "Use a different email", the development code). It keeps only the texts of its
// two fields; the step, the busy flag and the last failure are the cloud model's. Main thread only.
//
// objectNames: "cloud.signIn" (the form), "cloud.email", "cloud.sendCode", "cloud.codePrompt",
// "cloud.code", "cloud.signInButton", "cloud.differentEmail", "cloud.devCode",
// "cloud.signInProgress", "cloud.signInError".

#include <vector>

#include <QWidget>

#include "TidoraAppCore/CloudModel.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tidora::app {

class CloudSignInView final : public QWidget {
public:
    // `model` and `executor` must outlive the form.
    CloudSignInView(CloudModel& model, MainExecutor& executor, QWidget* parent);

private:
    void makeIntro(QVBoxLayout* layout);
    QWidget* makeEmailStep();
    QWidget* makeCodeStep();
    void connectActions();
    void observeModel();

    void send();
    void verify();
    void update();

    CloudModel& m_model;
    MainExecutor& m_executor;
    QStackedWidget* m_steps;
    QLineEdit* m_email;
    QPushButton* m_send;
    QLabel* m_codePrompt;
    QLineEdit* m_code;
    QPushButton* m_signIn;
    QLabel* m_devCode;
    QProgressBar* m_progress;
    QLabel* m_error;
    // The development code last put into the field, so that it is filled once per showing.
    std::optional<std::string> m_filledDevCode;
    std::vector<Subscription> m_subscriptions;
};

}  // namespace tidora::app
