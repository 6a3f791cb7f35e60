#pragma once
// The sheet of one pending approval request: who asks for what, its items with their actions and
// sizes, the notice on what can be restored, the last failure, and the Deny and Approve buttons.
// Only the model steers it: the window makes a sheet for the oldest pending request and drops it
// when that request leaves the list; Escape denies; closing it by other means changes nothing.
// Its buttons start the model's operations, which run to their end even if the sheet goes.

#include <string>
#include <vector>

#include <QDialog>

#include "BMProtocol/Approval.h"
#include "TidoraAppCore/ApprovalModel.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTreeWidget;
class QVBoxLayout;

namespace tidora::app {

class ApprovalSheet final : public QDialog {
public:
    ApprovalSheet(ApprovalModel& model, MainExecutor& executor, ApprovalRequest request,
                  QWidget* parent);

    const std::string& requestID() const { return m_request.id; }

    void deny();
    void approve();

    // Platform dismissals change nothing.
    void reject() override {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QHBoxLayout* makeHeader();
    void makeNote(QVBoxLayout* layout);
    QTreeWidget* makeItems();
    QWidget* makeErrorRow();
    QHBoxLayout* makeButtons();
    void observeModel();

    void update();

    ApprovalModel& m_model;
    MainExecutor& m_executor;
    const ApprovalRequest m_request;
    QWidget* m_errorRow;
    QLabel* m_error;
    QPushButton* m_approve;
    std::vector<Subscription> m_subscriptions;
};

}  // namespace tidora::app
