#pragma once
// The clean result panel: what the model's last operation freed, what sits in quarantine until
// when (with "Free … now" behind a confirmation), the purge that follows, what went to the Trash,
// what was left alone, and the next steps (undo, review the rest, scan again). The Overview and
// the Clean up screen host it after a clean; it shows nothing while the model holds no operation.
// Each time it comes into view it reloads the quarantine and follows a purge the agent may run.
//
// Main thread only. The context's models and executor must outlive the panel.

#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "BMProtocol/Operation.h"
#include "TidoraApp/CleanPanel.h"
#include "TidoraApp/ScreenPages.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"

class QHBoxLayout;
class QLabel;
class QMessageBox;
class QPushButton;

namespace tidora::app {

class CleanResultView final : public CleanPanel {
public:
    CleanResultView(const ScreenContext& context, QWidget* parent);

    // The free-now confirmation while it is open.
    QMessageBox* freeDialog() const { return m_freeDialog; }

private:
    void appeared() override;
    void disappeared() override;
    void applyColors() override;

    QHBoxLayout* makeHeadline();
    QWidget* makeQuarantineBox();
    QHBoxLayout* makeActions();
    void connectActions();
    void observeModel();

    void refresh();
    void confirmFree();

    QWidget* m_content;
    QLabel* m_mark;
    QLabel* m_headline;
    QWidget* m_quarantineBox;
    QLabel* m_quarantineLine;
    QLabel* m_restoreLine;
    QPushButton* m_free;
    QLabel* m_trash;
    QLabel* m_leftAlone;
    QPushButton* m_undo;
    QPushButton* m_review;
    QWidget* m_scanAgainMenu;
    QPushButton* m_scanAgain;
    QPointer<QMessageBox> m_freeDialog;

    ScopedTask m_appearance;
    std::vector<Subscription> m_subscriptions;
};

}  // namespace tidora::app
