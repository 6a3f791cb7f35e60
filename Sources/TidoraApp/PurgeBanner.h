#pragma once
// The purge the agent runs, as a banner: a spinner, "Freeing <total>… <removed> done" and a bar
// while it runs; a check mark and "Freed <removed>" for the moments after. It follows the clean-up
// model's purge status and is shown only while the model holds one; the Quarantine screen and the
// clean result panel host it.
//
// Main thread only. The model must outlive the banner.

#include <vector>

#include <QWidget>

#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/Observable.h"

class QLabel;
class QProgressBar;

namespace tidora::app {

class PurgeBanner final : public QWidget {
public:
    PurgeBanner(CleanModel& model, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyColors();

    CleanModel& m_model;
    QProgressBar* m_spinner;
    QLabel* m_mark;
    QLabel* m_text;
    QProgressBar* m_bar;
    std::vector<Subscription> m_subscriptions;
};

}  // namespace tidora::app
