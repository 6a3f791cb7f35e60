/*
 * Builds one checkable button per segment in an exclusive QButtonGroup, with ids matching
 * positions. Each button's own toggled signal switches its accent fill on and off. A user click
 * reaches the owner's callback through idClicked. setChosen only changes which button is checked,
 * so the owner can show its model's value without triggering a report.
 */
#include "TidoraApp/SegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

#include "TidoraApp/QtText.h"
#include "TidoraApp/Tint.h"

namespace tidora::app {

SegmentedControl::SegmentedControl(const std::vector<Segment>& segments, QWidget* parent)
    : QWidget(parent), m_group(new QButtonGroup(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_group->setExclusive(true);
    // Ids run from 0 upward in segment order, so the id in idClicked, setChosen and segment() is
    // the position in `segments`.
    int id = 0;
    for (const Segment& shown : segments) {
        auto* button = new QPushButton(qt(shown.title), this);
        button->setObjectName(qt(shown.objectName));
        button->setCheckable(true);
        button->setAutoDefault(false);
        // Exclusivity unchecks the previously chosen button, and its toggled(false) clears its
        // accent.
        QObject::connect(button, &QPushButton::toggled, button, [button](bool checked) {
            setProminent(button, checked ? std::optional(Palette::accent) : std::nullopt);
        });
        m_group->addButton(button, id++);
        layout->addWidget(button);
    }
    // idClicked fires only for user clicks, never for setChecked, so setChosen does not call back
    // into the owner.
    QObject::connect(m_group, &QButtonGroup::idClicked, this, [this](int index) {
        if (m_choose) m_choose(index);
    });
}

void SegmentedControl::setChosen(int index) {
    // An index with no button is ignored.
    if (QAbstractButton* button = m_group->button(index)) button->setChecked(true);
}

// Returns -1 while no segment is checked.
int SegmentedControl::chosen() const { return m_group->checkedId(); }

QPushButton* SegmentedControl::segment(int index) const {
    return static_cast<QPushButton*>(m_group->button(index));
}

}  // namespace tidora::app
