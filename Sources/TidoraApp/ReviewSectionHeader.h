#pragma once
// One category's header row in the Clean up screen's review list: its tint dot, title and visible
// size, the rescan button and the selection button ("Select all" / "Deselect all"). The buttons
// call the functions the screen gives; the screen shows the section's state again whenever the
// model changes. Main thread only.

#include <functional>

#include <QWidget>

#include "BMProtocol/CleanCategory.h"
#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/ReviewList.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace tidora::app {

class ReviewSectionHeader final : public QWidget {
public:
    // Named "cleanUp.section.<category>", its buttons "cleanUp.rescan.<category>" and
    // "cleanUp.select.<category>".
    ReviewSectionHeader(CleanCategory category, std::function<void()> rescan,
                        std::function<void()> toggle, QWidget* parent);

    // Shows the section's size and the buttons' state: rescan off while a scan or clean runs,
    // the selection button hidden (its place kept) while cleaning.
    void showSection(const ReviewList::Section& section, const CleanModel& model);

private:
    CleanCategory m_category;
    QLabel* m_dot;
    QLabel* m_size;
    QToolButton* m_rescan;
    QPushButton* m_select;
};

}  // namespace tidora::app
