#pragma once
// A segmented picker: one checkable button per choice, side by side, exactly one of them chosen.
// The chosen segment is filled with the accent colour, so that it stands out in either
// appearance. A click reports the segment to the owner, which shows its model's value again
// with setChosen: the picker never keeps a choice of its own. Main thread only.

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

class QButtonGroup;
class QPushButton;

namespace tidora::app {

class SegmentedControl final : public QWidget {
public:
    struct Segment {
        std::string title;
        std::string objectName;
    };

    SegmentedControl(const std::vector<Segment>& segments, QWidget* parent);

    // Called with the segment's position when the user clicks one.
    void onChoose(std::function<void(int index)> choose) { m_choose = std::move(choose); }
    // Shows `index` as the chosen segment without reporting it.
    void setChosen(int index);
    int chosen() const;
    QPushButton* segment(int index) const;

private:
    QButtonGroup* m_group;
    std::function<void(int)> m_choose;
};

}  // namespace tidora::app
